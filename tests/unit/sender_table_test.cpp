/*
 * Checks the table that routes outgoing frames to one queue per server slot. A test registers a
 * queue, sends tagged frames to slot numbers and drains the queue to see what arrived.
 */
#include "world/outbox.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorv {
namespace {

// Twelve bytes that all equal the tag; with braces instead of parentheses this would be a frame of
// two bytes.
Frame tagged(std::uint8_t tag) { return Frame(12, tag); }

TEST(SenderTableTest, RegisteredSlotReceivesFramesInOrder) {
  Outbox table;
  auto queue = std::make_shared<OutboundQueue>();
  table.register_queue(4, queue);

  table.send_to_slot(4, tagged(1));
  table.send_to_slot(4, tagged(2));
  table.send_to_slot(4, tagged(3));

  EXPECT_EQ(queue->take_all(), (std::deque<Frame>{tagged(1), tagged(2), tagged(3)}));
  EXPECT_TRUE(queue->take_all().empty());
}

TEST(SenderTableTest, FramesWithoutAReaderAreDropped) {
  Outbox table;
  std::array<std::shared_ptr<OutboundQueue>, 10> queues;
  for (int slot = 0; slot < 10; ++slot) {
    if (slot == 3) continue;  // never registered
    queues[slot] = std::make_shared<OutboundQueue>();
    table.register_queue(slot, queues[slot]);
  }
  // The test still holds this queue, so a frame wrongly sent to it would be seen below.
  table.unregister_queue(7);  // its session has ended

  // These are numbers on either side of the range 0 to 9, the slot that never had a queue and the
  // one that lost it.
  for (const int slot : {-1, 3, 7, 10, 11}) table.send_to_slot(slot, tagged(9));

  for (const auto& queue : queues) {
    if (queue) {
      EXPECT_TRUE(queue->take_all().empty());
    }
  }
}

TEST(SenderTableTest, EntryFollowsTheLatestRegistration) {
  Outbox table;
  auto old_session = std::make_shared<OutboundQueue>();
  auto new_session = std::make_shared<OutboundQueue>();
  table.register_queue(2, old_session);
  table.register_queue(2, new_session);

  table.send_to_slot(2, tagged(5));

  EXPECT_TRUE(old_session->take_all().empty());
  EXPECT_EQ(new_session->take_all(), std::deque<Frame>{tagged(5)});
}

}  // namespace
}  // namespace quorv
