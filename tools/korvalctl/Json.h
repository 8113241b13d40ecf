#pragma once

// How korvalctl writes its --json output. JSON text is Unicode and names are
// bytes, so a name goes out in two ways at once when it has to:
//
//   "user": the name as text: as UTF-8 when it is valid UTF-8, else one
//           character per byte (U+0000 to U+00FF);
//   "user_bytes": only for a name that is not valid UTF-8: its bytes in
//           lower-case hexadecimal.
//
// Either way the exact bytes come back: from user_bytes when it is there,
// else as the UTF-8 of user. The same rule as the call log's CSV columns
// user and user_bytes.

#include <QByteArray>

namespace korvalctl {

// A JSON string, quotes included, of UTF-8 text: quote, backslash, the
// control characters, DEL and U+FEFF escaped, every other byte as it is.
QByteArray JsonString(const QByteArray &utf8);

// The member key with the name's text, and keyBytes with its hexadecimal
// when the name is not UTF-8, without the braces around them:
// "user":"alice", or for the bytes 63 61 66 E9 "user":"café","user_bytes":
// "636166e9", the é standing for the byte E9.
QByteArray JsonNameMembers(const char *key, const char *keyBytes, const QByteArray &name);

// A name as an element of the array of users: a plain string for a UTF-8
// name, an object {"name":...,"name_bytes":...} for any other.
QByteArray JsonNameElement(const QByteArray &name);

} // namespace korvalctl
