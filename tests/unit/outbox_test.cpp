/*
 * Sends frames to numbered slots through an Outbox and drains the registered queues to see what
 * arrived. Frames differ only in their tag, so comparing them shows both content and order. The
 * tests keep their own pointer to each queue, which lets them read one that was replaced or
 * unregistered.
 */
#include "world/outbox.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorv {
namespace {

Frame tagged(std::uint8_t tag) { return Frame(12, tag); }

TEST(OutboxTest, RegisteredSlotReceivesFramesInOrder) {
  Outbox outbox;
  auto queue = std::make_shared<OutboundQueue>();
  outbox.register_queue(4, queue);

  outbox.send_to_slot(4, tagged(1));
  outbox.send_to_slot(4, tagged(2));
  outbox.send_to_slot(4, tagged(3));

  EXPECT_EQ(queue->take_all(), (std::deque<Frame>{tagged(1), tagged(2), tagged(3)}));
  EXPECT_TRUE(queue->take_all().empty());
}

TEST(OutboxTest, FramesWithoutAReaderAreDropped) {
  Outbox outbox;
  std::array<std::shared_ptr<OutboundQueue>, 10> queues;
  for (int slot = 0; slot < 10; ++slot) {
    if (slot == 3) continue;  // never registered
    queues[slot] = std::make_shared<OutboundQueue>();
    outbox.register_queue(slot, queues[slot]);
  }
  outbox.unregister_queue(7);  // its session has ended

  // -1, 10 and 11 lie outside the ten slots used here, and 3 and 7 have no queue; each call must
  // return quietly and leave the other queues empty.
  for (const int slot : {-1, 3, 7, 10, 11}) outbox.send_to_slot(slot, tagged(9));

  for (const auto& queue : queues) {
    if (queue) {
      EXPECT_TRUE(queue->take_all().empty());
    }
  }
}

TEST(OutboxTest, EntryFollowsTheLatestRegistration) {
  Outbox outbox;
  auto old_session = std::make_shared<OutboundQueue>();
  auto new_session = std::make_shared<OutboundQueue>();
  outbox.register_queue(2, old_session);
  outbox.register_queue(2, new_session);

  outbox.send_to_slot(2, tagged(5));

  EXPECT_TRUE(old_session->take_all().empty());
  EXPECT_EQ(new_session->take_all(), std::deque<Frame>{tagged(5)});
}

}  // namespace
}  // namespace quorv
