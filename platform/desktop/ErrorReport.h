#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace korval {

// The application's standard error report: an error raised inside an event
// handler ends that handler and shows one message box with its text; the
// program goes on with the next event. While a box is open, further errors
// are not stacked on top of it. The text is shown as plain text: it may
// carry bytes from the server.
//
// While an event loop runs, the box opens without a loop of its own, so
// the window and its exchanges carry on under it. With no loop running (on
// the way out) it waits for its click there.
void ReportError(const QString &text);
// The text of an exception, as the report shows it.
QString ErrorText(const std::exception &e);

// The session asked the program to end: nobody is left to click. The open
// box closes, and its text and every later report go to stderr.
void ReportErrorsToStderr();

// Called from a catch block: reports the exception being handled. An
// abandoned wait (the program is ending) is no error and is not reported.
// The one place that turns an escaped exception into the report.
void ReportCurrentError() noexcept;

// Runs a handler under the report: anything it throws is reported, never
// passed on into Qt's event loop.
template <class F>
void Guarded(F &&handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        ReportCurrentError();
    }
}

// Replaces the message box (tests watch the reports without a modal loop).
// Returns the previous sink; an empty sink restores the box.
using TErrorSink = std::function<void(const QString &text)>;
TErrorSink SetErrorSink(TErrorSink sink);

} // namespace korval
