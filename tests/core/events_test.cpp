/*
 * Checks the progress and opportunity events sent through a fake app handle. It covers the event
 * name each emitter uses and the exact key order of each payload when dumped. It also checks that
 * a handle whose emit throws never lets that error reach the caller.
 */
#include "events.h"

#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace tavrin::events {
namespace {

// Throws on every emit, so the last test can show that each emit path swallows a failing handle.
class ThrowingApp : public testing::FakeAppHandle {
 public:
  void emit(std::string_view, const json::OrderedJson&) override { throw std::runtime_error("no window"); }
};

TEST(Events, ProgressPayloadKeysInOrder) {
  testing::FakeAppHandle app;
  ProgressEmitter::processing().emit(app, "s1", "embedding", 3, 0, "Generating embeddings...");
  ProgressEmitter::analysis().emit(app, "s1", "analyzing", 1, 2, "x");
  ProgressEmitter::crawl().emit(app, "s1", "crawling", 0, 0, "y");
  auto events = app.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "process_progress");
  // The payload is compared as dumped text, so key order is part of the contract: site_id, phase,
  // current, total, message; current 3 with total 0 passes through unchanged.
  EXPECT_EQ(json::dump(events[0].payload),
            R"({"site_id":"s1","phase":"embedding","current":3,"total":0,"message":"Generating embeddings..."})");
  EXPECT_EQ(events[1].name, "analyze_progress");
  EXPECT_EQ(events[2].name, "crawl_progress");
}

TEST(Events, SyncStepHasPhaseEqualToStep) {
  testing::FakeAppHandle app;
  SyncProgress::emit_step(app, "s1", "complete", 4, 4, 0, 0, "Found 3 link opportunities!");
  auto events = app.events_named("sync_progress");
  ASSERT_EQ(events.size(), 1u);
  // The step name is also written as phase, and step_num and total_steps sit between step and
  // current.
  EXPECT_EQ(json::dump(events[0].payload),
            R"({"site_id":"s1","phase":"complete","step":"complete","step_num":4,"total_steps":4,"current":0,"total":0,"message":"Found 3 link opportunities!"})");
}

TEST(Events, OpportunitiesCreatedPayload) {
  testing::FakeAppHandle app;
  emit_opportunities_created(app, "s1", 12);
  auto events = app.events_named("opportunities_created");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::dump(events[0].payload), R"({"site_id":"s1","count":12})");
}

TEST(Events, SendingFailuresNeverReachTheJob) {
  ThrowingApp app;
  // Each of the three emit paths is checked on its own, since each makes its own call into emit.
  EXPECT_NO_THROW(ProgressEmitter::crawl().emit(app, "s", "crawling", 0, 0, "m"));
  EXPECT_NO_THROW(SyncProgress::emit_step(app, "s", "crawling", 1, 4, 0, 0, "m"));
  EXPECT_NO_THROW(emit_opportunities_created(app, "s", 1));
}

}  // namespace
}  // namespace tavrin::events
