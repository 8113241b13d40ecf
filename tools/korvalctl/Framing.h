#pragma once

// How korvalctl writes server text on its one-line records and reads names
// back from its arguments. Names are bytes: a tab or a line break in one
// must not split a record, and a name printed by one command must go back
// to the server unchanged through another.
//
// C-style backslash escapes: "\\" for a backslash, "\t", "\n", "\r", and
// "\xHH" (two hex digits) for the other bytes below 0x20 and for 0x7F.
// Every other byte passes unchanged, so UTF-8 names stay readable and any
// other bytes stay what they were.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <optional>

namespace korvalctl {

// For a field of a record.
QByteArray Escape(const QByteArray &bytes);

// The bytes an escaped text stands for; nothing when it holds a backslash
// that starts no escape above, or "\x00": no name holds a zero byte, and a
// server written in C would end the name there and take another user.
// Bytes that need no escape are taken as they are.
std::optional<QByteArray> Unescape(const QByteArray &text);

// For a message on stderr: one line, but backslashes left alone so paths
// like "\pipe\korval.cmd" read as they are.
QByteArray OneLine(const QByteArray &text);

// The server's own words, for a message on stderr: one line, and nothing a
// terminal would act on. Control bytes (C0, DEL, and C1 characters written
// in UTF-8) and bytes that are no UTF-8 become \xHH; other text, UTF-8
// included, stays as it is.
QByteArray ServerText(const QByteArray &text);

// A translated message as UTF-8, with args in place of %1, %2, ... as the
// bytes they are: paths, names and server text need not be UTF-8, and must
// reach stderr unchanged. A "%1" inside an argument stays as it is.
QByteArray Message(const QString &translated, std::initializer_list<QByteArrayView> args = {});

} // namespace korvalctl
