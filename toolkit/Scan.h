// One scan, followed from its characters to its fate: what the key path knows of the access key
// an Enter ended and of the donation that Enter made. The key path (KeyPath.h) keeps one record,
// the last Enter's, and starts a new one at each Enter that reaches a page able to take the
// donation's steps (and at the operator's navigation, a record of no scan, so that no report of
// the old page's click is taken for the new one's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/ClickReaction.h"
#include "toolkit/ScanRules.h"
#include "toolkit/Types.h"

namespace toolkit {

// One call the donation makes on a page element reached by name: Item(name, index).member().
struct ElementStep {
  UnicodeString name;
  std::int32_t index = 0;
  UnicodeString member;
  bool operator==(const ElementStep&) const = default;
};
using Steps = std::vector<ElementStep>;

// What became of a scan. Each scan has one fate; once decided, it stays.
enum class Fate {
  Undecided,      // its donation is still followed, or nothing more is known of it
  Donated,        // the portal answered it and said nothing against it: it took it
  RefusedByPage,  // the page's own validation kept the click from sending it
  NotConfirmed,   // clicked, and the answer was an HTTP error, a page without the field, none
                  // within the bound, or the page's process ended first: check that receipt
  NotSent,        // never clicked: the page set it aside
};

// What the engine and the page told of a scan's click, each of which decides its fate. The
// engine's word on the click's own requests and navigations, with their HTTP status, comes
// first: a page with the field that answers with an error status is still an error.
enum class Seen {
  AnswerWithField,        // an answer page (2xx) came with the access-key field
  AnswerInPlace,          // the click's own requests were answered (2xx); the page stayed
  AnswerWithoutDocument,  // a file of any type, or 204: the page stayed as it was
  FileShown,              // a file answered it, and the view shows it in place of the page
  RefusedByValidation,    // the page's validation refused the click: nothing was sent
  ErrorStatus,            // an HTTP error answered it (429, 500, 503, ...)
  AnswerWithoutField,     // an answer came without the access-key field (sign-in, captcha)
  NoAnswer,               // its request or load got no answer at all (a reset, no connection)
  NothingInBound,         // nothing came within the bound
  CutOff,                 // the operator left the page before its answer came
  PageLost,               // the page's process ended before it answered
  SetAside,               // the page had no donate button for it: it was never clicked
};

// How a fate is decided: from `from`, on what was `seen`, to `to`.
struct FateTransition {
  Fate from;
  Seen seen;
  Fate to;
  const char* when;
};

// Every way a scan's fate is decided, in one place: the record moves only by this table. A
// scan that was clicked is never "not sent": whether the portal has it cannot be known.
inline constexpr FateTransition kFateTransitions[] = {
    {Fate::Undecided, Seen::AnswerWithField, Fate::Donated, "an answer page came with its field"},
    {Fate::Undecided, Seen::AnswerInPlace, Fate::Donated, "its requests were answered, 2xx"},
    {Fate::Undecided, Seen::AnswerWithoutDocument, Fate::Donated, "a file or a 204 answered it"},
    {Fate::Undecided, Seen::FileShown, Fate::Donated, "a file answered it, shown in the view"},
    {Fate::Undecided, Seen::RefusedByValidation, Fate::RefusedByPage,
     "the page's validation refused the click"},
    {Fate::Undecided, Seen::ErrorStatus, Fate::NotConfirmed, "an HTTP error answered it"},
    {Fate::Undecided, Seen::AnswerWithoutField, Fate::NotConfirmed,
     "an answer came without the field"},
    {Fate::Undecided, Seen::NoAnswer, Fate::NotConfirmed, "its request got no answer at all"},
    {Fate::Undecided, Seen::NothingInBound, Fate::NotConfirmed, "nothing came within the bound"},
    {Fate::Undecided, Seen::CutOff, Fate::NotConfirmed, "the operator left before its answer"},
    {Fate::Undecided, Seen::PageLost, Fate::NotConfirmed, "the page's process ended first"},
    {Fate::Undecided, Seen::SetAside, Fate::NotSent, "set aside by a page without the button"},
};

// The fate `seen` gives a scan whose fate is `from`; none when the table has no such row.
constexpr std::optional<Fate> FateOn(Fate from, Seen seen) {
  for (const FateTransition& transition : kFateTransitions) {
    if (transition.from == from && transition.seen == seen) return transition.to;
  }
  return std::nullopt;
}

// What an HTTP status says of the portal's answer: an error, or an answer.
constexpr bool ErrorStatus(int status) {
  return status >= 400;
}

// What an Enter does, by what was typed into the page since the last donation. Stated once, for
// every Enter the donation's filter sees: the page's, a scanner's doubled or held one, the
// address box's.
enum class EnterDoes {
  Donates,      // the donation's steps: the click, then the focus
  FocusesOnly,  // no click: where the donate button is, the Enter goes no further (the page's
                // own Enter handling would send the key left in the field again), and the
                // keyboard goes into the access-key field; elsewhere the Enter is the page's
};

struct EnterRule {
  // Characters were typed or pasted into the page since the last donation.
  bool typedSinceDonation;
  EnterDoes does;
  const char* why;
};

inline constexpr EnterRule kEnterRules[] = {
    {true, EnterDoes::Donates, "a scan, or a person's typing: one donation of it"},
    {false, EnterDoes::FocusesOnly,
     "a doubled, held or stray Enter, or the address box's on a page where nothing was typed: "
     "nothing to donate"},
};

constexpr EnterDoes EnterDoesFor(bool typedSinceDonation) {
  for (const EnterRule& rule : kEnterRules) {
    if (rule.typedSinceDonation == typedSinceDonation) return rule.does;
  }
  return EnterDoes::FocusesOnly;
}

// The member a withheld click is recorded as: the donate button is there, and the Enter that
// would have clicked it donates nothing.
inline constexpr char16_t kWithheldClick[] = u"withhold";

// The engine's counts at a moment: what the next action sets off is told by the difference.
struct EngineCounts {
  std::uint64_t loads = 0;
  std::uint64_t navigations = 0;
  std::uint64_t commits = 0;
};

struct Scan {
  // Its characters, typed into the page since the last Enter (empty when none, or too many).
  std::u32string characters;
  // The same when a scanner typed them (ScanOf); empty for a person's typing.
  std::u32string scanned;
  // Its Enter: whether there was one (a record of no scan has none), when it was typed, and the
  // number of the action its donation is.
  bool entered = false;
  std::uint32_t enterAt = 0;
  std::uint64_t action = 0;
  // The steps the donation made on the Enter (the click, the focus).
  Steps steps;
  // The click found the donate button, and its donation is still followed.
  bool donating = false;
  // What the click set off: its requests, the page's reports of it.
  ClickReaction click;
  // Navigations the engine was asked for since the click (of the top document or a frame).
  std::uint64_t navigations = 0;
  Fate fate = Fate::Undecided;

  // Decides its fate by what was seen, by the table. True when it moved.
  bool Decide(Seen seen) {
    const auto to = FateOn(fate, seen);
    if (!to) return false;
    fate = *to;
    return true;
  }
};

}  // namespace toolkit
