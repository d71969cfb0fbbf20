#pragma once
// The canonical form of a JSON value, the bytes a job's id and its signature are made of: the
// JSON Canonicalization Scheme of RFC 8785 for the values a job holds (strings, integers,
// booleans, null, arrays and objects). Objects have their members sorted by name (a job's names
// are ASCII, so by their bytes), nothing stands between the tokens, strings are UTF-8 with only
// '"', '\\' and the control characters escaped (\b \t \n \f \r, the others as \u00xx in lower
// case), integers are plain decimal numbers. The same value gives the same bytes on every
// machine and with every version of the JSON library that read it.

#include <QJsonValue>
#include <string>

// `value` in canonical form. A number that is not an integer of at most 2^53 in magnitude has no
// canonical form here: `ok`, when given, is set false for it.
std::string CanonicalJson(const QJsonValue& value, bool* ok = nullptr);
