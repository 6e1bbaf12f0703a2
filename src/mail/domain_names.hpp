#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrello::mail {

// The domain of an e-mail address: the text after its last "@", without
// surrounding spaces; the whole text when it has no "@".
std::string_view domain_of(std::string_view address);

// The name to look up for `domain` as written: its ASCII form (IDNA, so
// "bücher.de" becomes "xn--bcher-kva.de"), in lower case, without a final
// dot. Nothing when no DNS name can hold it (bytes that are not UTF-8, an
// empty label, a label over 63 or a name over 253 characters, characters
// other than letters, digits, "-" and "_"): mail to it cannot be delivered.
std::optional<std::string> lookup_name(std::string_view domain);

}  // namespace tovrello::mail
