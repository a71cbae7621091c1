#ifndef _X11_QUERY_CONNECTION_H
#define _X11_QUERY_CONNECTION_H

#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <string>

#include "SupportDefs.h"
#include "X11Xlib.h"

namespace BPrivate::x11 {

// The connection for the short queries (screens, task bar, colour profile), opened by the
// first and kept: a query is then a few round trips, without a connection's set-up. It
// follows DISPLAY, and one that the display dropped is left alone and replaced.
class QueryConnection {
public:
	QueryConnection() = default;
	QueryConnection(const QueryConnection&) = delete;
	QueryConnection& operator=(const QueryConnection&) = delete;
	~QueryConnection();

	// The query's status, or B_ERROR without a display or when it went away meanwhile (then
	// nothing the query gave counts).
	template<typename Query>
	status_t Run(Query&& query)
	{
		std::lock_guard<std::mutex> lock(fLock);
		Display* display = _Display();
		if (display == nullptr)
			return B_ERROR;
		status_t status = query(display);
		if (fLoss->lost.load()) {
			_Drop();
			return B_ERROR;
		}
		return status;
	}

private:
	// The connection to $DISPLAY, opened (again) when needed; null without a display.
	Display* _Display();
	// A display that has gone takes no more calls, closing included; its loss state stays
	// with it.
	void _Drop();

	std::mutex fLock;
	Display* fDisplay = nullptr;
	std::unique_ptr<LossState> fLoss;
	std::string fName;
};

} // namespace BPrivate::x11

#endif
