#pragma once

// The simulator's messages to the person who started it, in their language.
// What goes over the sockets and into the log is never translated: clients,
// tests and benchmarks read it.

#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>

namespace linesim {

// A translated message as UTF-8, with args in place of %1, %2, ... as the
// bytes they are: paths and user names from the command line need not be
// UTF-8. A "%1" inside an argument stays as it is.
std::string message(const QString &translated, std::initializer_list<std::string_view> args = {});

// strerror() in English, for answers on the control socket.
std::string systemErrorInEnglish(int error);

} // namespace linesim
