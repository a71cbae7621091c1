// Go from a window's own thread on a headless display, as the viewer calls it.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Alert.h"
#include "Display.h"
#include "HeadlessHooks.h"
#include "Menu.h"
#include "MenuItem.h"
#include "Message.h"
#include "PopUpMenu.h"
#include "ViewerMenu.h"
#include "Window.h"

using namespace BPrivate;

namespace {

// Runs the menu and alert calls on the window's thread, while the test thread posts requests and
// reads the log. fLock guards the log between the two.
class MenuWindow : public BWindow {
public:
	static constexpr uint32 kGo = 'go__';
	static constexpr uint32 kAlert = 'alrt';

	MenuWindow()
		:
		BWindow(BRect(50, 50, 249, 149), "Menus", B_TITLED_WINDOW, 0)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		// Held for the whole call, including Go(). A chosen item's message must therefore come
		// through the queue later: a nested call would lock this non-recursive mutex twice. It
		// also fixes the log order, "go:" before "message:".
		std::lock_guard guard(fLock);
		switch (message->what) {
			case kGo:
			{
				bool delivers = message->GetBool("delivers", false);
				bool async = message->GetBool("async", false);
				BMenuItem* item = fMenu.Menu()->Go(BPoint(70, 80), delivers, true, BRect(0, 0, 10, 10),
					async);
				// An asynchronous call returns null, so it logs "go:-" even when an item was
				// chosen.
				fLog.push_back(std::string("go:") + (item != nullptr ? item->Label() : "-"));
				break;
			}
			case kAlert:
				// Go() deletes the alert, so the pointer isn't kept.
				fLog.push_back("alert:"
					+ std::to_string((new BAlert("Vimb", "Help text", "OK"))->Go()));
				break;
			case 'modf':
			case 'help':
				fLog.push_back("message:" + std::string(message->what == 'modf' ? "modf" : "help"));
				break;
			default:
				BWindow::MessageReceived(message);
		}
	}

	std::vector<std::string> Log()
	{
		// Gives out a copy, so the caller can compare it without holding the lock.
		std::lock_guard guard(fLock);
		return fLog;
	}

private:
	// The viewer's menu.
	ViewerMenu fMenu;
	std::mutex fLock;
	std::vector<std::string> fLog;
};

class WindowGo : public ::testing::Test {
protected:
	void SetUp() override
	{
		UseHeadlessDisplay();
		Headless::ClearScripts();
		fWindow = new MenuWindow;
		fWindow->Show();
		ASSERT_TRUE(Headless::WaitUntilIdle(fWindow));
	}

	void TearDown() override
	{
		// Quit() needs the window locked and destroys it, so there is no delete.
		if (fWindow->Lock())
			fWindow->Quit();
		Headless::ClearScripts();
	}

	void Post(bool delivers, bool async)
	{
		BMessage message(MenuWindow::kGo);
		message.AddBool("delivers", delivers);
		message.AddBool("async", async);
		ASSERT_EQ(fWindow->PostMessage(&message), B_OK);
		// Waiting for idle also covers the message that a choice sends, so the log is complete
		// when this returns.
		ASSERT_TRUE(Headless::WaitUntilIdle(fWindow));
	}

	MenuWindow* fWindow = nullptr;
};

TEST_F(WindowGo, TheChoiceIsReturnedAndDeliveredWhenAsked)
{
	struct Row {
		const char* name;
		std::vector<std::string> path;
		bool delivers;
		bool async;
		std::vector<std::string> log;
	};
	const Row rows[] = {
		{"returned only", {"Mode", "Scale"}, false, false, {"go:Scale"}},
		{"returned and delivered to the window", {"Help"}, true, false,
			{"go:Help", "message:help"}},
		{"asynchronous: delivered, not returned", {"Mode", "Scale"}, false, true,
			{"go:-", "message:modf"}},
		{"no choice, nothing delivered", {}, true, false, {"go:-"}},
	};
	// One window serves all rows and its log keeps growing. The first row adds one line and the
	// second two, so the second compares the lines from 1 up to 3.
	size_t seen = 0;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		Headless::QueuePopUpAnswer(row.path);
		Post(row.delivers, row.async);
		std::vector<std::string> log = fWindow->Log();
		// Must stop here on a mismatch, because the iterator range below would be invalid for a
		// shorter log.
		ASSERT_EQ(log.size(), seen + row.log.size());
		EXPECT_EQ(std::vector<std::string>(log.begin() + long(seen), log.end()), row.log);
		EXPECT_EQ(Headless::LastPopUpWhere(), BPoint(70, 80));
		seen = log.size();
	}
}

TEST_F(WindowGo, WithoutAScriptNothingIsChosenAndTheAlertAnswersZero)
{
	// SetUp() cleared the scripts and nothing is queued, so neither call may wait for an answer.
	Post(false, false);
	ASSERT_EQ(fWindow->PostMessage(MenuWindow::kAlert), B_OK);
	ASSERT_TRUE(Headless::WaitUntilIdle(fWindow));
	EXPECT_EQ(fWindow->Log(), (std::vector<std::string>{"go:-", "alert:0"}));
	EXPECT_EQ(Headless::LastAlertText(), BString("Help text"));
}

} // namespace
