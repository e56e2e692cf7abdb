#include "requests/guild_requests.h"

#include <iterator>

#include "config/guild_file.h"
#include "requests/reply.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace quorv {
namespace {

// The fields a selector names, in selector order.
constexpr std::int32_t Guild::*kValues[] = {&Guild::fame, &Guild::citizen, &Guild::guildValue};
constexpr std::string Guild::*kTexts[] = {&Guild::sub1, &Guild::sub2, &Guild::sub3};

// Ids a game server may create or change by value; 0 is the file's fixed
// first line and 65535 is never valid.
constexpr bool creatable_id(std::uint32_t id) { return id >= 1 && id <= 65534; }

}  // namespace

void handle_guild_create(Request& request) {
  const auto fields = decode_guild_create(request.frame);
  if (!fields || !creatable_id(fields->guildId)) return;
  // A repeated creation must neither reset a live guild nor reach the other
  // servers as if it were new.
  const auto [it, created] = request.world.guilds.try_emplace(fields->guildId);
  if (!created) return;
  Guild& guild = it->second;
  guild.name = fields->name.text();
  guild.kingdom = fields->kingdom;
  guild.citizen = fields->citizen;
  request.world.store.write_shared_file(render_guild_list(request.world.settings.root, request.world.guilds));
  relay(request);
}

void handle_guild_set_value(Request& request) {
  const auto fields = decode_guild_set_value(request.frame);
  if (!fields || fields->selector >= std::size(kValues) || !creatable_id(fields->guildId)) return;
  request.world.guilds[fields->guildId].*kValues[fields->selector] = fields->value;
  relay(request);
}

void handle_guild_set_text(Request& request) {
  const auto fields = decode_guild_set_text(request.frame);
  if (!fields || fields->guildId < 0 || fields->selector >= std::size(kTexts)) return;
  Guild& guild = request.world.guilds[static_cast<std::uint32_t>(fields->guildId)];
  guild.*kTexts[fields->selector] = fields->clear == 1 ? std::string() : fields->text.text();
  relay(request);
}

void handle_guild_list(Request& request) {
  reply(request, build_guild_list(request.clientId, request.world.guilds));
}

}  // namespace quorv
