/*
 * Exercises file handles over real pipes and files, with most of the tests about the reader thread
 * that calls a readability handler. A test installs a handler, writes to the pipe or closes it,
 * then polls with waitFor until the handler's effects show, because the calls arrive on another
 * thread. What a handler saw comes back through a mutex-guarded Calls or through atomics. Thread
 * and descriptor counts taken before the pipe exists are compared at the end, so a reader that
 * outlives its handle shows up as a higher count.
 */
#include "platform/file_handle.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pipe.h"
#include "support/file_handles.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"
#include "support/thread_baseline.h"

namespace vessaro::platform {
namespace {

using testing::TempDir;
using testing::waitFor;

// What a readability handler saw, shared with the test thread.
struct Calls {
  std::mutex mutex;
  std::vector<Bytes> chunks;
  std::vector<std::thread::id> threads;

  // The read comes before the lock, so the test thread polling seen() is not held up while data is
  // being fetched. Both vectors grow under one lock and so stay equal in length.
  void record(FileHandle& handle) {
    Bytes chunk = handle.availableData();
    std::lock_guard lock(mutex);
    chunks.push_back(std::move(chunk));
    threads.push_back(std::this_thread::get_id());
  }
  // Gives a copy, so the caller can compare it without the lock while the reader thread goes on
  // recording.
  std::vector<Bytes> seen() {
    std::lock_guard lock(mutex);
    return chunks;
  }
};

// ASSERT_TRUE in a helper leaves only the helper: after a failed write the calling test is marked
// as failed but runs on.
void writeTo(Pipe& pipe, std::string_view bytes) {
  ASSERT_TRUE(pipe.fileHandleForWriting()->write(bytes));
}

// The scheduler state of one of this process's threads ('S' while it waits).
char threadState(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The thread's name stands in parentheses and may itself hold a ')', so the last one counts. In
  // "12 (a) b) S 1" it is at index 8, and index 10 gives 'S'.
  const auto close = text.rfind(')');
  // A thread that has already gone leaves the text empty and gives '?'. The npos test must come
  // first, since npos + 2 would wrap round to 1.
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(ReadabilityHandler, CalledPerChunkOnABackgroundThreadThenOnceWithTheEnd) {
  const int threadsBefore = testing::baselineThreadCount();
  auto pipe = Pipe::create();
  auto calls = std::make_shared<Calls>();
  pipe->fileHandleForReading().setReadabilityHandler(
      [calls](FileHandle& handle) { calls->record(handle); });

  writeTo(*pipe, "one");
  // Each chunk is awaited before the next write. A pipe keeps no message boundaries, so "one" and
  // "two" written back to back could arrive as a single "onetwo".
  ASSERT_TRUE(waitFor([&] { return calls->seen().size() == 1; }));
  writeTo(*pipe, "two");
  ASSERT_TRUE(waitFor([&] { return calls->seen().size() == 2; }));
  pipe->closeWritingEnd();
  ASSERT_TRUE(waitFor([&] { return calls->seen().size() == 3; }));

  // After the empty chunk the reader stops by itself: no further calls can come.
  EXPECT_TRUE(waitFor([&] { return testing::threadCount() <= threadsBefore; }));
  EXPECT_EQ(calls->seen(), (std::vector<Bytes>{"one", "two", ""}));
  // Taken after seen() has returned: that locks the same mutex, which is not recursive.
  std::lock_guard lock(calls->mutex);
  for (auto thread : calls->threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(ReadabilityHandler, LastDataAndTheEndArrivingTogetherGiveTwoCalls) {
  auto pipe = Pipe::create();
  // Both the data and the end are in place before a handler exists. A pipe gives its buffered
  // bytes first and reports the end after them, hence "last" and then an empty chunk.
  writeTo(*pipe, "last");
  pipe->closeWritingEnd();
  auto calls = std::make_shared<Calls>();
  pipe->fileHandleForReading().setReadabilityHandler(
      [calls](FileHandle& handle) { calls->record(handle); });
  ASSERT_TRUE(waitFor([&] { return calls->seen().size() == 2; }));
  EXPECT_EQ(calls->seen(), (std::vector<Bytes>{"last", ""}));
}

TEST(ReadabilityHandler, RemovalFromAnotherThreadWaitsForTheCallUnderWay) {
  const int threadsBefore = testing::baselineThreadCount();
  auto pipe = Pipe::create();
  std::atomic<int> calls{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> returned{false};
  pipe->fileHandleForReading().setReadabilityHandler([&](FileHandle& handle) {
    ++calls;
    handle.availableData();
    // Set from inside the call, which then spins until release, so the removal below is bound to
    // meet a call under way.
    entered = true;
    while (!release) std::this_thread::yield();
    returned = true;
  });
  writeTo(*pipe, "x");
  ASSERT_TRUE(waitFor([&] { return entered.load(); }));

  // Zero until the remover has stored its id, which keeps the wait below from looking up a task 0.
  std::atomic<long> removerTid{0};
  std::atomic<bool> removed{false};
  // A plain bool is enough: the remover writes it, and this thread reads it after join(), which
  // orders the two.
  bool callHadReturned = false;
  std::thread remover([&] {
    removerTid = ::syscall(SYS_gettid);
    pipe->fileHandleForReading().setReadabilityHandler(nullptr);
    // Release is still false until the wait below ends. A removal that did not wait would
    // therefore store false here, set removed, end that wait at once and fail the expectation
    // after the join.
    callHadReturned = returned;
    removed = true;
  });
  // Let the remover get as far as it can while the call is under way.
  ASSERT_TRUE(waitFor([&] { return removed || (removerTid && threadState(removerTid) == 'S'); }));
  release = true;
  remover.join();
  EXPECT_TRUE(callHadReturned);

  // No call runs or will run: the reader thread has gone, and new data calls nothing.
  writeTo(*pipe, "more");
  // Checked once, without polling: the removal has to have ended the reader before it returned.
  EXPECT_LE(testing::threadCount(), threadsBefore);
  EXPECT_EQ(calls, 1);
}

TEST(ReadabilityHandler, RemovalFromInsideTheHandlerTakesEffectAfterThatCall) {
  const int threadsBefore = testing::baselineThreadCount();
  auto pipe = Pipe::create();
  std::atomic<int> calls{0};
  std::atomic<bool> finishedCall{false};
  pipe->fileHandleForReading().setReadabilityHandler([&](FileHandle& handle) {
    ++calls;
    // This runs on the reader thread itself, so the removal cannot wait for the call to end as one
    // from another thread does.
    handle.setReadabilityHandler(nullptr);
    handle.availableData();  // the handle still works for the rest of this call
    finishedCall = true;
  });
  writeTo(*pipe, "first");
  ASSERT_TRUE(waitFor([&] { return finishedCall.load(); }));
  // Polled here, because the reader is still inside its last call when finishedCall turns true.
  EXPECT_TRUE(waitFor([&] { return testing::threadCount() <= threadsBefore; }));
  writeTo(*pipe, "second");
  EXPECT_EQ(calls, 1);
  bool atEnd = true;
  // With no handler left to take it, "second" stays in the pipe for a direct read. atEnd starts as
  // true so that a false afterwards must have been written by the call.
  EXPECT_EQ(pipe->fileHandleForReading().readAvailableNow(100, atEnd), "second");
  EXPECT_FALSE(atEnd);
}

TEST(ReadabilityHandler, HandlerThatHoldsItsOwnPipeIsReleasedAtTheEnd) {
  const int threadsBefore = testing::baselineThreadCount();
  const int descriptorsBefore = testing::openDescriptorCount();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    auto pipe = Pipe::create();
    // The handler keeps the pipe alive: only the reader letting go of it at the end frees it
    // (and the handle is then destroyed on its own reader thread).
    pipe->fileHandleForReading().setReadabilityHandler([pipe, ended](FileHandle& handle) {
      if (handle.availableData().empty()) *ended = true;
    });
    writeTo(*pipe, "data");
    pipe->closeWritingEnd();
  }
  ASSERT_TRUE(waitFor([&] { return ended->load(); }));
  // The flag is set within the last call, before the reader can let go of the handler, so the
  // counts may need a moment to fall.
  EXPECT_TRUE(waitFor([&] {
    return testing::threadCount() <= threadsBefore &&
           testing::openDescriptorCount() <= descriptorsBefore;
  }));
}

TEST(ReadabilityHandler, HandleDestroyedWhileItsReaderWaitsStopsIt) {
  const int threadsBefore = testing::baselineThreadCount();
  const int descriptorsBefore = testing::openDescriptorCount();
  {
    auto pipe = Pipe::create();
    pipe->fileHandleForReading().setReadabilityHandler([](FileHandle& h) { h.availableData(); });
    // Nothing written: the reader is blocked when the pipe goes away.
  }
  // Without polling, so leaving the scope must itself have stopped the reader and closed both
  // ends.
  EXPECT_LE(testing::threadCount(), threadsBefore);
  EXPECT_LE(testing::openDescriptorCount(), descriptorsBefore);
}

TEST(ReadabilityHandler, CloseFromAnotherThreadStopsTheReader) {
  const int threadsBefore = testing::baselineThreadCount();
  auto pipe = Pipe::create();
  std::atomic<int> calls{0};
  FileHandle& reading = pipe->fileHandleForReading();
  reading.setReadabilityHandler([&](FileHandle& h) {
    ++calls;
    h.availableData();
  });
  reading.close();
  EXPECT_LE(testing::threadCount(), threadsBefore);
  EXPECT_EQ(reading.descriptor(), -1);
  EXPECT_EQ(reading.availableData(), "");
  // Starts as false, so the true below shows that a closed handle reports the end and not merely
  // that nothing is waiting.
  bool atEnd = false;
  EXPECT_EQ(reading.readAvailableNow(10, atEnd), "");
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(calls, 0);
}

TEST(FileHandleReading, AvailableNowNeverBlocksAndReportsTheEnd) {
  auto pipe = Pipe::create();
  FileHandle& reading = pipe->fileHandleForReading();
  bool atEnd = true;
  // An empty result alone is ambiguous: here it means an open pipe with nothing in it, and only
  // atEnd tells that from the end.
  EXPECT_EQ(reading.readAvailableNow(100, atEnd), "");
  EXPECT_FALSE(atEnd);

  writeTo(*pipe, "0123456789");
  // The limit of 4 leaves "456789" in the pipe for the next read.
  EXPECT_EQ(reading.readAvailableNow(4, atEnd), "0123");
  EXPECT_FALSE(atEnd);
  pipe->closeWritingEnd();
  // One call both gives the last 6 bytes and reports the end: it reads on past the data while
  // there is room under the limit of 100.
  EXPECT_EQ(reading.readAvailableNow(100, atEnd), "456789");
  EXPECT_TRUE(atEnd);
}

TEST(FileHandleReading, ToTheEndCollectsEverythingAndAvailableDataGivesAtMost256KiB) {
  auto pipe = Pipe::create();
  std::string big;
  // Counting numbers make the content differ from place to place, so a lost or swapped chunk would
  // show. The loop stops once there are at least 1,228,800 bytes.
  for (int i = 0; big.size() < 1200 * 1024; ++i) big += std::to_string(i) + ",";
  // Taken before closeWritingEnd(), so that the handle outlives the pipe's own hold on it and can
  // move into the writer.
  auto writing = pipe->fileHandleForWriting();
  pipe->closeWritingEnd();
  // Needs its own thread: the text is far larger than a pipe's buffer, so the write blocks until
  // the reads below drain it.
  std::thread writer([writing = std::move(writing), &big]() mutable {
    EXPECT_TRUE(writing->write(big));
    writing.reset();  // the last reference: closes the writing end
  });
  FileHandle& reading = pipe->fileHandleForReading();
  const Bytes first = reading.availableData();
  EXPECT_FALSE(first.empty());
  EXPECT_LE(first.size(), 256u * 1024u);
  const Bytes rest = testing::readToEnd(reading);
  writer.join();
  EXPECT_EQ(first + rest, big);
  EXPECT_EQ(reading.availableData(), "");
}

TEST(FileHandleWriting, KeepsTheContentAndAppendsAfterSeekingToTheEnd) {
  TempDir dir;
  const auto file = dir.path() / "app.log";
  testing::writeFile(file, "earlier\n");
  {
    auto opened = testing::openForWriting(file);
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    EXPECT_EQ(testing::readFile(file), "earlier\n");  // not truncated
    auto& handle = *opened.value();
    // 8 is the length of "earlier\n", the newline included.
    EXPECT_EQ(handle.seekToEndOfFile(), 8u);
    EXPECT_TRUE(handle.write("chunk one "));
    // The two leading bytes are not valid UTF-8 and must pass through unchanged. The count is 2
    // bytes, a space, 5 letters and the newline: 9.
    EXPECT_TRUE(handle.write(std::string("\xff\xfe bytes\n", 9)));
  }
  EXPECT_EQ(testing::readFile(file), "earlier\nchunk one \xff\xfe bytes\n");

  // Without the seek, writing starts at the beginning of the file.
  auto opened = testing::openForWriting(file);
  ASSERT_TRUE(opened.ok());
  // Seven bytes replace the first seven and the rest stays: the old newline is at index 7 and the
  // 'c' of "chunk" at index 8.
  EXPECT_TRUE(opened.value()->write("EARLIER"));
  opened.value()->close();
  EXPECT_EQ(testing::readFile(file).substr(0, 9), "EARLIER\nc");
}

TEST(FileHandleWriting, FailuresNameTheFile) {
  // On Linux this device opens normally and fails writes as if the disk were full, so the error
  // comes from write() and not from opening.
  auto full = testing::openForWriting("/dev/full");
  ASSERT_TRUE(full.ok());
  const auto failure = full.value()->write("x");
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().description, "Cannot write to /dev/full: No space left on device");

  full.value()->close();
  EXPECT_FALSE(full.value()->write("x"));
}

}  // namespace
}  // namespace vessaro::platform
