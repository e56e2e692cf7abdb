/*
 * Queues requests on one connection and finds out when they have been answered. queue() gathers
 * finished frames in outbox_, flush() writes them together, post() puts a numbered probe behind
 * them, and sync() reads until own_probe() recognises that number. A probe's text is prefix, link
 * number, colon and counter: the third probe of link 2 reads "loadprobe:2:3".
 */
#include "bench_link.h"

#include <charconv>

#include <fmt/format.h>

#include "wire/opcodes.h"

namespace quorv::bench {
namespace {

constexpr std::string_view kProbePrefix = "loadprobe:";

}  // namespace

bool is_probe(const ReceivedFrame& frame) {
  return frame.opcode() == opcode::RelayB && frame.body_text().starts_with(kProbePrefix);
}

std::unique_ptr<BenchLink> BenchLink::open(std::uint16_t port, int number) {
  auto client = testing::GameClient::connect(port);
  if (!client) return nullptr;
  auto link = std::unique_ptr<BenchLink>(new BenchLink(std::move(client), number));
  if (!link->sync(std::chrono::seconds(10))) return nullptr;
  return link;
}

void BenchLink::queue(std::uint16_t opcode, std::uint16_t client_id, std::span<const std::uint8_t> body) {
  const Frame frame = client_->finish(testing::plain_frame(opcode, client_id, body));
  outbox_.insert(outbox_.end(), frame.begin(), frame.end());
}

// The outbox is emptied even when sending fails, so a failed batch is not sent again.
bool BenchLink::flush() {
  const bool sent = client_->send_raw(outbox_);
  outbox_.clear();
  return sent;
}

std::optional<std::uint64_t> BenchLink::post() {
  const std::uint64_t number = ++probes_;
  const std::string probe = fmt::format("{}{}:{}", kProbePrefix, number_, number);
  queue(opcode::RelayB, 0, std::span(reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size()));
  if (!flush()) return std::nullopt;
  return number;
}

std::optional<std::uint64_t> BenchLink::own_probe(const ReceivedFrame& frame) const {
  if (!is_probe(frame)) return std::nullopt;
  // The closing colon keeps link 1 from taking a probe of link 10 as its own.
  const std::string mine = fmt::format("{}{}:", kProbePrefix, number_);
  const std::string_view text = frame.body_text();
  if (!text.starts_with(mine)) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data() + mine.size(), text.data() + text.size(), number);
  // The digits must run to the very end of the text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<std::vector<ReceivedFrame>> BenchLink::sync(std::chrono::milliseconds timeout) {
  const auto number = post();
  if (!number) return std::nullopt;
  std::vector<ReceivedFrame> answers;
  const auto back =
      client_->receive_until([&](const ReceivedFrame& frame) { return own_probe(frame) == number; }, timeout, &answers);
  if (!back) return std::nullopt;
  // Other links' probes may have arrived during the wait; callers get only real answers.
  std::erase_if(answers, is_probe);
  return answers;
}

}  // namespace quorv::bench
