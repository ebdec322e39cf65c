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
  Donated,        // its answer came with the access-key field: the portal took it
  RefusedByPage,  // the page's own validation kept the click from sending it
  NotConfirmed,   // clicked, and its answer never came, or came without the field, or the
                  // page's process ended before it had answered
  NotSent,        // never sent: the page set it aside, or its request got no answer at all
};

// How a fate is decided: from `from`, when `when`.
struct FateTransition {
  Fate from;
  Fate to;
  const char* when;
};

// Every way a scan's fate is decided, in one place: the record moves only by this table.
inline constexpr FateTransition kFateTransitions[] = {
    {Fate::Undecided, Fate::Donated, "the answer page's field took the focus"},
    {Fate::Undecided, Fate::RefusedByPage, "the page's validation refused the click"},
    {Fate::Undecided, Fate::NotConfirmed, "no answer, or one without the field, or a crash"},
    {Fate::Undecided, Fate::NotSent, "set aside by the page, or its request got no answer"},
};

constexpr bool FateMayMove(Fate from, Fate to) {
  for (const FateTransition& transition : kFateTransitions) {
    if (transition.from == from && transition.to == to) return true;
  }
  return false;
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

  // Decides its fate, by the table. True when it moved.
  bool Decide(Fate to) {
    if (!FateMayMove(fate, to)) return false;
    fate = to;
    return true;
  }
};

}  // namespace toolkit
