#pragma once

#include <chrono>
#include <cstddef>

// Every fixed bound of the e-mail domain check, in one place.
namespace tovrello::mail {

using namespace std::chrono_literals;

// Look-ups waiting for an answer at once. A home router's resolver copes
// with a few dozen queries in flight; more gains little, as most answers
// come from its cache or within a round trip.
inline constexpr std::size_t max_lookups_in_flight = 32;

// A domain's whole look-up (MX, then A and AAAA when there is no MX). A
// resolver may take one or two of glibc's five-second tries on a name it
// has not cached; a domain that takes longer is reported as not checked.
inline constexpr auto lookup_time_limit = 8s;

// No spelling of a DNS name is longer: 253 characters in ASCII form, each
// at most four bytes of UTF-8 before conversion. Longer texts are refused
// before any conversion, so a hostile text costs nothing.
inline constexpr std::size_t max_domain_text_bytes = 4 * 253;

}  // namespace tovrello::mail
