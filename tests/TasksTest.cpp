// Background work: without threads it runs only in the slices between frames, oldest first, or at
// once where it is waited for; with them, work that must leave the waiting thread does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ImageSamples.h"
#include "engine/PictureDecode.h"
#include "engine/Tasks.h"

namespace {

namespace Tasks = engine::Tasks;

// A platform without threads. Whatever an earlier test left queued runs first, so each case sees
// only its own tasks; threads come back afterwards.
class TasksWithoutThreads : public testing::Test {
 protected:
  void SetUp() override {
    Tasks::SetThreaded(false);
    Tasks::RunDeferred(3600);
  }
  void TearDown() override {
    Tasks::RunDeferred(3600);
    Tasks::SetThreaded(true);
  }

  // A task that notes its name and the thread it ran on.
  Tasks::TaskRef Note(const std::string& name, bool toWorker = false) {
    auto work = [this, name] {
      ran.push_back(name);
      threads.push_back(std::this_thread::get_id());
    };
    return toWorker ? Tasks::SubmitToWorker(work) : Tasks::Submit(work);
  }

  std::vector<std::string> ran;
  std::vector<std::thread::id> threads;
};

TEST_F(TasksWithoutThreads, QueuedWorkRunsOnlyInSlicesOldestFirst) {
  EXPECT_FALSE(Tasks::Threaded());
  std::vector<Tasks::TaskRef> tasks{Note("a"), Note("b"), Note("c")};
  EXPECT_TRUE(ran.empty()) << "nothing runs until a slice is given";
  for (auto& t : tasks) EXPECT_FALSE(t->Done());

  // A slice without budget still runs one task, so every frame makes progress.
  EXPECT_EQ(Tasks::RunDeferred(0), 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(tasks[0]->Done());
  EXPECT_FALSE(tasks[1]->Done());

  EXPECT_EQ(Tasks::RunDeferred(3600), 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Tasks::RunDeferred(3600), 0);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(TasksWithoutThreads, WaitRunsATaskAtOnceAndTheSliceSkipsIt) {
  // Work that wants a worker has none here, so it too runs where it is waited for.
  for (bool toWorker : {false, true}) {
    SCOPED_TRACE(toWorker ? "handed to a worker" : "queued");
    ran.clear();
    threads.clear();
    auto first = Note("first");
    auto wanted = Note("wanted", toWorker);
    wanted->Wait();
    EXPECT_EQ(ran, (std::vector<std::string>{"wanted"}));
    EXPECT_EQ(threads, (std::vector<std::thread::id>{std::this_thread::get_id()}));
    EXPECT_TRUE(wanted->Done());
    EXPECT_FALSE(first->Done());
    wanted->Wait();  // done already: nothing runs twice
    EXPECT_EQ(Tasks::RunDeferred(3600), 1);
    EXPECT_EQ(ran, (std::vector<std::string>{"wanted", "first"}));
  }
}

TEST_F(TasksWithoutThreads, WorkForAWorkerGoesAheadOfTheQueue) {
  Note("queued");
  Note("completion", true);
  EXPECT_EQ(Tasks::RunDeferred(3600), 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"completion", "queued"}));
}

TEST_F(TasksWithoutThreads, ACancelledTaskNeverRuns) {
  auto dropped = Note("dropped");
  auto kept = Note("kept");
  EXPECT_TRUE(dropped->Cancel());
  EXPECT_TRUE(dropped->Done());
  dropped->Wait();  // returns at once, running nothing
  EXPECT_FALSE(dropped->Cancel()) << "only once";
  EXPECT_EQ(Tasks::RunDeferred(3600), 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
  EXPECT_FALSE(kept->Cancel()) << "it has run";
}

TEST_F(TasksWithoutThreads, APictureDecodesInASliceWhereAWindowWouldWaitForNothing) {
  const imagetest::Bytes png = imagetest::EncodePng(imagetest::Solid(8, 4, {10, 20, 30, 255}), imagetest::PngKind::Rgba8);
  const std::string bytes(png.begin(), png.end());
  // A headless run waits for its pictures, so it decodes where it asks, slice or not.
  for (bool waits : {false, true}) {
    SCOPED_TRACE(waits ? "headless" : "window");
    engine::PictureDecode::SetWaits(waits);
    auto decode = engine::PictureDecode::Start(bytes, 64, 64);
    if (!waits) {
      EXPECT_FALSE(decode->Done());
      EXPECT_EQ(Tasks::RunDeferred(0), 1);
    }
    ASSERT_TRUE(decode->Done());
    EXPECT_EQ(Tasks::RunDeferred(3600), 0);
    engine::SurfacePtr picture = decode->Take();
    ASSERT_TRUE(picture) << decode->Error();
    EXPECT_EQ(picture->w, 8);
    EXPECT_EQ(picture->h, 4);
  }
  engine::PictureDecode::SetWaits(false);
}

TEST_F(TasksWithoutThreads, ADecodeNobodyWantsNeverRuns) {
  engine::PictureDecode::SetWaits(false);
  const imagetest::Bytes png = imagetest::EncodePng(imagetest::Solid(8, 4, {10, 20, 30, 255}), imagetest::PngKind::Rgba8);
  engine::PictureDecode::Start(std::string(png.begin(), png.end()), 64, 64).reset();
  EXPECT_EQ(Tasks::RunDeferred(3600), 0);
}

TEST(TasksWithThreads, WorkForAWorkerNeverRunsOnTheThreadThatWaits) {
  ASSERT_TRUE(Tasks::Threaded());
  // Queued work ahead of it does not change where it runs.
  std::vector<Tasks::TaskRef> ahead;
  for (int i = 0; i < 32; ++i) ahead.push_back(Tasks::Submit([] {}));
  std::thread::id ranOn;
  auto task = Tasks::SubmitToWorker([&] { ranOn = std::this_thread::get_id(); });
  task->Wait();
  EXPECT_TRUE(task->Done());
  EXPECT_NE(ranOn, std::thread::id());
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(Tasks::RunDeferred(3600), 0) << "workers run it, not the slices";
  for (auto& t : ahead) t->Wait();
}

}  // namespace
