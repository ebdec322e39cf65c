// The state charts of docs/how-it-works.md are made from the key path's tables of transitions:
// a transition added, changed or dropped in the code and not in the chart fails here, printing
// the chart as it should read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "toolkit/KeyGate.h"
#include "toolkit/Scan.h"

namespace {

using toolkit::Fate;
using toolkit::GateMove;
using toolkit::GateState;

const char* Name(GateState state) {
  switch (state) {
    case GateState::Open:
      return "Open";
    case GateState::AwaitingAction:
      return "AwaitingAction";
    case GateState::AwaitingLoad:
      return "AwaitingLoad";
    case GateState::AwaitingFocus:
      return "AwaitingFocus";
  }
  return "?";
}

const char* Name(GateMove move) {
  switch (move) {
    case GateMove::EnterDelivered:
      return "EnterDelivered";
    case GateMove::ActionNavigated:
      return "ActionNavigated";
    case GateMove::ActionFinished:
      return "ActionFinished";
    case GateMove::PageRestarting:
      return "PageRestarting";
    case GateMove::PageAwaited:
      return "PageAwaited";
    case GateMove::DocumentReplaced:
      return "DocumentReplaced";
    case GateMove::DocumentWithScript:
      return "DocumentWithScript";
    case GateMove::DocumentWithout:
      return "DocumentWithout";
    case GateMove::LoadAbandoned:
      return "LoadAbandoned";
    case GateMove::FocusAsked:
      return "FocusAsked";
    case GateMove::BoundPassed:
      return "BoundPassed";
    case GateMove::KeysGivenUp:
      return "KeysGivenUp";
  }
  return "?";
}

const char* Name(Fate fate) {
  switch (fate) {
    case Fate::Undecided:
      return "Undecided";
    case Fate::Donated:
      return "Donated";
    case Fate::RefusedByPage:
      return "RefusedByPage";
    case Fate::NotConfirmed:
      return "NotConfirmed";
    case Fate::NotSent:
      return "NotSent";
  }
  return "?";
}

constexpr GateState kStates[] = {GateState::Open, GateState::AwaitingAction,
                                 GateState::AwaitingLoad, GateState::AwaitingFocus};

// Each transition of the table, one line per state it leaves, in the table's order.
std::string GateChart() {
  std::string chart = "stateDiagram-v2\n    [*] --> Open\n";
  for (const toolkit::GateTransition& transition : toolkit::kGateTransitions) {
    for (GateState from : kStates) {
      if (!transition.From(from)) continue;
      chart += std::string("    ") + Name(from) + " --> " + Name(transition.to) + ": " +
               Name(transition.move) + "\n";
    }
  }
  return chart;
}

std::string FateChart() {
  std::string chart = "stateDiagram-v2\n    [*] --> Undecided\n";
  for (const toolkit::FateTransition& transition : toolkit::kFateTransitions) {
    chart += std::string("    ") + Name(transition.from) + " --> " + Name(transition.to) + ": " +
             transition.when + "\n";
  }
  return chart;
}

// The chart that follows `marker` in the document: the body of the mermaid block after it.
std::string ChartAfter(const std::string& document, const std::string& marker) {
  const auto at = document.find(marker);
  if (at == std::string::npos) return "(no " + marker + " in the document)";
  const std::string open = "```mermaid\n";
  const auto begin = document.find(open, at);
  if (begin == std::string::npos) return "(no chart after " + marker + ")";
  const auto end = document.find("```", begin + open.size());
  return document.substr(begin + open.size(), end - begin - open.size());
}

std::string HowItWorks() {
  std::ifstream file(std::string(VARQUELO_SOURCE_DIR) + "/docs/how-it-works.md");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(StateChart, TheDocumentsChartsAreTheKeyPathsTables) {
  const std::string document = HowItWorks();
  ASSERT_FALSE(document.empty()) << "docs/how-it-works.md not found";
  EXPECT_EQ(ChartAfter(document, "<!-- chart: kGateTransitions -->"), GateChart());
  EXPECT_EQ(ChartAfter(document, "<!-- chart: kFateTransitions -->"), FateChart());
}

// Every state but the first is reached, and every move leads somewhere: a table that lost a row
// would leave a state no event enters, or a move that changes nothing anywhere.
TEST(StateChart, EveryGateStateIsReachedAndEveryMoveApplies) {
  for (GateState state : kStates) {
    bool reached = state == GateState::Open;
    for (const auto& transition : toolkit::kGateTransitions) reached |= transition.to == state;
    EXPECT_TRUE(reached) << Name(state);
  }
  for (const auto& transition : toolkit::kGateTransitions) {
    EXPECT_NE(transition.from, 0u) << Name(transition.move);
  }
}

}  // namespace
