#include "world/text_notice.h"

#include <utility>

#include "wire/replies.h"
#include "world/sending.h"

namespace quorv {

void send_text_notice(World& world, int slot, std::uint16_t client, std::string_view text) {
  // Game servers read notices under the fixed key selector only; a drawn one
  // would turn the text into noise.
  Frame frame = build_text_notice(client, text);
  finish_frame_fixed_key(frame, world.settings.cipher);
  queue_for_slot(world, slot, std::move(frame));
}

}  // namespace quorv
