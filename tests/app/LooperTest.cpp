/*
 * Runs BLooper subclasses in threads of their own and checks how they take messages, lock, quit
 * and get deleted, along with find_thread() and wait_for_thread(). A test makes a Record, gives
 * its address to a looper and posts messages; the looper writes what happened into the Record
 * under its mutex, and the test waits on the condition variable or for the thread's end before it
 * compares. kQuitNow makes TestLooper call Quit() itself, while B_QUIT_REQUESTED goes through
 * QuitRequested(). The Record has to outlive the looper, whose destructor still writes to it.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Looper.h"
#include "Message.h"
#include "OS.h"

namespace {

constexpr uint32 kWork = 'work';
constexpr uint32 kQuitNow = 'quit';
constexpr uint32 kCheck = 'chck';

// Shared with the looper and kept by the test, since the looper deletes itself.
struct Record {
	std::mutex lock;
	std::condition_variable changed;
	// Pairs of sender and sequence in order of handling. TestLooper adds to threads in the same
	// locked step, so the same index in both means the same message.
	std::vector<std::pair<int32, int32>> handled;
	std::vector<thread_id> threads;
	int32 inside = 0;
	bool overlapped = false;
	bool unlocked = false;
	bool destroyed = false;
	thread_id destroyedIn = -1;
	// Starts as B_OK, so the check for B_BAD_VALUE fails if the post after Quit() was never made.
	status_t postAfterQuit = B_OK;

	// The predicate runs with lock held, so it may read the fields but must not lock again. After
	// ten seconds without success the result is false, which turns a hang into a failed test.
	template<typename Predicate>
	bool
	WaitFor(Predicate predicate)
	{
		std::unique_lock<std::mutex> guard(lock);
		return changed.wait_for(guard, std::chrono::seconds(10), predicate);
	}
};

class TestLooper : public BLooper {
public:
	TestLooper(Record* record, bool allowQuit = true)
		: BLooper("test looper"), fRecord(record), fAllowQuit(allowQuit) {}

	~TestLooper() override
	{
		std::lock_guard<std::mutex> guard(fRecord->lock);
		fRecord->destroyed = true;
		fRecord->destroyedIn = find_thread(nullptr);
		fRecord->changed.notify_all();
	}

	void
	MessageReceived(BMessage* message) override
	{
		{
			// The mutex is let go before the sleep. Held throughout, it would itself keep two
			// handlers apart, and inside would be 0 at each entry, hiding an overlap.
			std::lock_guard<std::mutex> guard(fRecord->lock);
			if (fRecord->inside++ != 0)
				fRecord->overlapped = true;
			if (!IsLocked() || CurrentMessage() != message)
				fRecord->unlocked = true;
		}
		// Widens the window in which a second message would overlap.
		std::this_thread::sleep_for(std::chrono::microseconds(50));
		std::lock_guard<std::mutex> guard(fRecord->lock);
		fRecord->inside--;
		fRecord->threads.push_back(find_thread(nullptr));
		fRecord->handled.emplace_back(message->GetInt32("sender", -1),
			message->GetInt32("sequence", -1));
		fRecord->changed.notify_all();
		if (message->what == kQuitNow) {
			// The guard is still held and the destructor takes the same mutex, so Quit() in the
			// looper's own thread has to return and leave the deletion until this method is done.
			// Deleting at once would block on the mutex, and the next line still uses the object.
			Quit();
			fRecord->postAfterQuit = PostMessage(kWork);
		}
	}

	bool QuitRequested() override { return fAllowQuit; }

private:
	Record* fRecord;
	bool fAllowQuit;
};

TEST(LooperTest, MessagesFromManyThreadsRunInLooperThreadOneAtATime)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	thread_id thread = looper->Run();
	ASSERT_GT(thread, 0);
	EXPECT_EQ(looper->Thread(), thread);
	EXPECT_EQ(looper->Run(), B_BAD_THREAD_STATE);

	constexpr int kSenders = 4;
	constexpr int kEach = 100;
	std::vector<std::thread> senders;
	for (int sender = 0; sender < kSenders; sender++) {
		senders.emplace_back([looper, sender] {
			for (int sequence = 0; sequence < kEach; sequence++) {
				BMessage message(kWork);
				message.AddInt32("sender", sender);
				message.AddInt32("sequence", sequence);
				EXPECT_EQ(looper->PostMessage(&message), B_OK);
				// The looper has its own copy.
				message.ReplaceInt32("sequence", -7);
			}
		});
	}
	for (std::thread& sender : senders)
		sender.join();
	ASSERT_TRUE(record.WaitFor([&] { return record.handled.size() == kSenders * kEach; }));

	looper->PostMessage(kQuitNow);
	ASSERT_EQ(wait_for_thread(thread, nullptr), B_OK);
	EXPECT_FALSE(record.overlapped);
	EXPECT_FALSE(record.unlocked);
	std::vector<int32> next(kSenders, 0);
	// Leaves out the last entry, the quit message, whose sender is -1 and would not do as an
	// index.
	for (size_t i = 0; i + 1 < record.handled.size(); i++) {
		auto [sender, sequence] = record.handled[i];
		ASSERT_GE(sender, 0);
		// Order is expected per sender, not between senders: if sender 2 comes first with sequence
		// 0, next[2] goes to 1 while the others still expect 0.
		EXPECT_EQ(sequence, next[static_cast<size_t>(sender)]++) << "out of order";
		EXPECT_EQ(record.threads[i], thread);
	}
	EXPECT_NE(thread, find_thread(nullptr));
}

TEST(LooperTest, LockFromAnotherThreadHoldsMessagesBack)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	thread_id thread = looper->Run();
	ASSERT_TRUE(looper->Lock());
	ASSERT_TRUE(looper->Lock());
	EXPECT_TRUE(looper->IsLocked());
	looper->PostMessage(kWork);
	// Gives the looper's thread time to take the message up and meet the lock. Without the pause
	// the list could be empty just because the thread had not got that far.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	{
		std::lock_guard<std::mutex> guard(record.lock);
		EXPECT_TRUE(record.handled.empty());
	}
	// Lock() was called twice, so this brings the count from 2 to 1 and the message still has to
	// wait.
	looper->Unlock();
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	{
		std::lock_guard<std::mutex> guard(record.lock);
		EXPECT_TRUE(record.handled.empty()) << "the lock is recursive";
	}
	looper->Unlock();
	// The looper's thread may hold the lock by now to handle the message, so the answer has to be
	// about the calling thread.
	EXPECT_FALSE(looper->IsLocked());
	ASSERT_TRUE(record.WaitFor([&] { return record.handled.size() == 1; }));

	looper->PostMessage(kQuitNow);
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
}

struct QuitCase {
	const char* name;
	std::function<void(TestLooper*)> quit;
};

TEST(LooperTest, QuitEndsTheLoopAndDeletesTheLooper)
{
	const std::vector<QuitCase> cases = {
		{"from a message", [](TestLooper* looper) { looper->PostMessage(kQuitNow); }},
		{"by request", [](TestLooper* looper) { looper->PostMessage(B_QUIT_REQUESTED); }},
		{"from outside with the lock", [](TestLooper* looper) {
			ASSERT_TRUE(looper->Lock());
			looper->Quit();
		}},
		{"from outside without the lock", [](TestLooper* looper) { looper->Quit(); }},
	};
	for (const QuitCase& row : cases) {
		SCOPED_TRACE(row.name);
		Record record;
		TestLooper* looper = new TestLooper(&record);
		thread_id thread = looper->Run();
		looper->PostMessage(kWork);
		row.quit(looper);
		status_t exitValue = -1;
		status_t waited = wait_for_thread(thread, &exitValue);
		// Quit() from outside has waited already, so the thread may be forgotten.
		EXPECT_TRUE(waited == B_OK || waited == B_BAD_THREAD_ID) << waited;
		std::lock_guard<std::mutex> guard(record.lock);
		EXPECT_TRUE(record.destroyed);
		EXPECT_EQ(record.destroyedIn, thread);
		if (waited == B_OK) {
			EXPECT_EQ(exitValue, B_OK);
		}
	}
}

TEST(LooperTest, RefusedQuitRequestKeepsLooperRunning)
{
	Record record;
	TestLooper* looper = new TestLooper(&record, false);
	thread_id thread = looper->Run();
	looper->PostMessage(B_QUIT_REQUESTED);
	BMessage work(kWork);
	work.AddInt32("sequence", 1);
	looper->PostMessage(&work);
	// Messages are taken in order, so once this one is handled the refused request before it has
	// been dealt with too.
	ASSERT_TRUE(record.WaitFor([&] { return record.handled.size() == 1; }));
	EXPECT_FALSE(record.destroyed);
	looper->PostMessage(kQuitNow);
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
	EXPECT_TRUE(record.destroyed);
	// A quitting looper takes no more messages.
	EXPECT_EQ(record.postAfterQuit, B_BAD_VALUE);
	// These are kWork and kQuitNow; neither the quit request nor the post after Quit() reaches
	// MessageReceived().
	EXPECT_EQ(record.handled.size(), 2u);
}

TEST(LooperTest, NeverRunLooperIsDeletedByQuit)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	EXPECT_EQ(looper->Thread(), -1);
	// With no thread to end, the looper is deleted in the calling thread before Quit() returns.
	looper->Quit();
	EXPECT_TRUE(record.destroyed);
	EXPECT_EQ(record.destroyedIn, find_thread(nullptr));
}

TEST(LooperTest, WaitForThreadNeverHangsOnUnknownIds)
{
	for (thread_id bogus : {-1, 0, 0x7ffffff0}) {
		SCOPED_TRACE(bogus);
		status_t exitValue = 12345;
		EXPECT_EQ(wait_for_thread(bogus, &exitValue), B_BAD_THREAD_ID);
		EXPECT_EQ(exitValue, 12345);
	}
	EXPECT_EQ(wait_for_thread(find_thread(nullptr), nullptr), B_NOT_ALLOWED);
}

// find_thread(nullptr) names the calling thread: its own id in each thread, the looper's
// thread id inside the looper.
TEST(LooperTest, FindThreadWithoutANameGivesTheCallersOwnId)
{
	thread_id here = find_thread(nullptr);
	EXPECT_GT(here, 0);
	thread_id other = -1;
	thread_id otherAgain = -1;
	std::thread([&] {
		other = find_thread(nullptr);
		otherAgain = find_thread(nullptr);
	}).join();
	EXPECT_GT(other, 0);
	EXPECT_NE(other, here);
	EXPECT_EQ(otherAgain, other);
	EXPECT_EQ(find_thread(nullptr), here);

	Record record;
	TestLooper* looper = new TestLooper(&record);
	thread_id thread = looper->Run();
	EXPECT_NE(thread, here);
	looper->PostMessage(kWork);
	ASSERT_TRUE(record.WaitFor([&] { return record.handled.size() == 1; }));
	looper->PostMessage(kQuitNow);
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
	ASSERT_EQ(record.threads.size(), 2u);
	EXPECT_EQ(record.threads[0], thread);
	EXPECT_EQ(record.destroyedIn, thread);
}

TEST(LooperTest, SeveralThreadsWaitForOneLooper)
{
	Record record;
	TestLooper* looper = new TestLooper(&record);
	thread_id thread = looper->Run();
	EXPECT_EQ(find_thread("test looper"), thread);
	std::atomic<int> returned{0};
	std::vector<std::thread> waiters;
	for (int i = 0; i < 3; i++) {
		waiters.emplace_back([&] {
			// A waiter that starts late may find the thread already gone and forgotten, hence the
			// second accepted result.
			status_t result = wait_for_thread(thread, nullptr);
			EXPECT_TRUE(result == B_OK || result == B_BAD_THREAD_ID);
			returned++;
		});
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(returned.load(), 0);
	looper->PostMessage(kQuitNow);
	for (std::thread& waiter : waiters)
		waiter.join();
	EXPECT_EQ(returned.load(), 3);
	EXPECT_TRUE(record.destroyed);
	EXPECT_EQ(find_thread("test looper"), B_NAME_NOT_FOUND);
}

TEST(LooperTest, LooperWorksFromAnyThreadWithoutApplication)
{
	// As an add-on host would: a looper made, run and waited for in a thread of its own.
	Record record;
	std::thread host([&] {
		TestLooper* looper = new TestLooper(&record);
		thread_id thread = looper->Run();
		looper->PostMessage(kWork);
		looper->PostMessage(kQuitNow);
		EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
	});
	host.join();
	EXPECT_TRUE(record.destroyed);
	EXPECT_EQ(record.handled.size(), 2u);
}

// Ends unwaited-for loopers beyond what the registry keeps, then checks that the thread
// calls still work and nothing leaks or hangs.
TEST(LooperTest, ManyUnwaitedLoopersAreReaped)
{
	// The loopers keep bare pointers, so each Record has its own allocation and stays put when the
	// vector grows.
	std::vector<std::unique_ptr<Record>> records;
	std::vector<thread_id> threads;
	for (int i = 0; i < 80; i++) {
		records.push_back(std::make_unique<Record>());
		TestLooper* looper = new TestLooper(records.back().get());
		threads.push_back(looper->Run());
		looper->PostMessage(kQuitNow);
	}
	for (auto& record : records)
		ASSERT_TRUE(record->WaitFor([&] { return record->destroyed; }));
	for (thread_id thread : threads) {
		// The destroyed flag is set in the destructor, before the thread itself is over, so the
		// wait may find the thread still ending, or ended and already dropped.
		status_t result = wait_for_thread(thread, nullptr);
		EXPECT_TRUE(result == B_OK || result == B_BAD_THREAD_ID);
	}
}

class TargetHandler : public BHandler {
public:
	explicit TargetHandler(std::atomic<int>* received) : BHandler("target"), fReceived(received) {}
	void MessageReceived(BMessage*) override { (*fReceived)++; }

private:
	std::atomic<int>* fReceived;
};

TEST(LooperTest, MessagesReachTheHandlerTheyWerePostedTo)
{
	Record record;
	std::atomic<int> received{0};
	TestLooper* looper = new TestLooper(&record);
	TargetHandler handler(&received);
	// Never added to the looper, yet it counts into the same number, so a message that reached it
	// by mistake would show.
	TargetHandler stranger(&received);
	looper->AddHandler(&handler);
	EXPECT_EQ(handler.Looper(), looper);
	thread_id thread = looper->Run();

	BMessage work(kWork);
	EXPECT_EQ(looper->PostMessage(&work, &handler), B_OK);
	EXPECT_EQ(looper->PostMessage(&work, &stranger), B_MISMATCHED_VALUES);
	for (int i = 0; i < 1000 && received.load() == 0; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	ASSERT_EQ(received.load(), 1);
	// A message waiting for a handler that leaves is not delivered to it.
	ASSERT_TRUE(looper->Lock());
	// Posted and orphaned under one lock, so the looper's thread can't deliver the message before
	// the handler is gone.
	looper->PostMessage(&work, &handler);
	EXPECT_TRUE(looper->RemoveHandler(&handler));
	looper->Unlock();
	looper->PostMessage(kQuitNow);
	EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
	EXPECT_EQ(received.load(), 1);
	EXPECT_EQ(handler.Looper(), nullptr);
	// The one entry is kQuitNow: the refused and the orphaned message did not fall back to the
	// looper itself.
	EXPECT_EQ(record.handled.size(), 1u);
}

// A looper that waits on its queue's fd itself, as a window waits on its display too.
class PollingLooper : public BLooper {
public:
	explicit PollingLooper(Record* record) : BLooper("polling"), fRecord(record) {}
	~PollingLooper() override
	{
		std::lock_guard<std::mutex> guard(fRecord->lock);
		fRecord->destroyed = true;
		fRecord->changed.notify_all();
	}

	void
	MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> guard(fRecord->lock);
		if (!IsLocked())
			fRecord->unlocked = true;
		fRecord->handled.emplace_back(0, static_cast<int32>(message->what == kCheck));
		fRecord->changed.notify_all();
	}

protected:
	void
	task_looper() override
	{
		while (!QuitPending()) {
			pollfd wait = {MessageQueueFd(), POLLIN, 0};
			// There is no timeout, so a quit has to make the fd readable too, or QuitPending() is
			// not looked at again.
			poll(&wait, 1, -1);
			// One wake-up can stand for several messages, so the queue is emptied before the next
			// wait.
			while (BMessage* message = NextQueuedMessage())
				DispatchQueuedMessage(message);
		}
	}

private:
	Record* fRecord;
};

TEST(LooperTest, OwnLoopSeesQueueFdAndQuit)
{
	Record record;
	PollingLooper* looper = new PollingLooper(&record);
	thread_id thread = looper->Run();
	for (int i = 0; i < 50; i++)
		looper->PostMessage(kCheck);
	ASSERT_TRUE(record.WaitFor([&] { return record.handled.size() == 50; }));
	EXPECT_FALSE(record.unlocked);
	// Quit from outside must wake the poll.
	ASSERT_TRUE(looper->Lock());
	looper->Quit();
	// Read straight after Quit(), which from outside must not return before the looper is deleted.
	EXPECT_TRUE(record.destroyed);
	EXPECT_NE(wait_for_thread(thread, nullptr), B_NOT_ALLOWED);
}

} // namespace
