// What one click set off: its requests, the page's reports, and the questions that follow.
#include <gtest/gtest.h>

#include "toolkit/ClickReaction.h"

namespace {

using toolkit::ClickReaction;
using Ended = ClickReaction::Ended;
using Progress = ClickReaction::Progress;

// The numbers are request ids: 7 was never started, and 1 is the reaction's own only until it has
// ended once, so its second end is not counted.
TEST(ClickReaction, RequestsEndOneByOneAndTheLastSaysAllAnswered) {
  ClickReaction reaction;
  reaction.RequestStarted(1);
  reaction.RequestStarted(2);
  EXPECT_TRUE(reaction.Unanswered());
  EXPECT_EQ(reaction.RequestEnded(7, false), Ended::NotItsOwn);
  EXPECT_EQ(reaction.RequestEnded(1, false), Ended::OthersLeft);
  EXPECT_EQ(reaction.RequestEnded(1, false), Ended::NotItsOwn);
  EXPECT_FALSE(reaction.Failed());
  // A failed end still counts as an answer: nothing is left waiting, and Failed tells of the
  // failure.
  EXPECT_EQ(reaction.RequestEnded(2, true), Ended::AllAnswered);
  EXPECT_FALSE(reaction.Unanswered());
  EXPECT_TRUE(reaction.Failed());

  // Lost requests are forgotten whole, so a late end of 3 is a stranger's.
  ClickReaction lost;
  lost.RequestStarted(3);
  lost.RequestsLost();
  EXPECT_FALSE(lost.Unanswered());
  EXPECT_EQ(lost.RequestEnded(3, false), Ended::NotItsOwn);
}

TEST(ClickReaction, ProgressOnlyMovesForwardUntilTheNextClick) {
  ClickReaction reaction;
  EXPECT_EQ(reaction.progress(), Progress::Running);
  EXPECT_FALSE(reaction.Reported());
  // Running goes to Reported and then to AskedAgain, which closes the way to asking again.
  reaction.AwaitAnswers();
  EXPECT_EQ(reaction.progress(), Progress::Reported);
  EXPECT_TRUE(reaction.MayAskAgain());
  reaction.AskAgain();
  EXPECT_EQ(reaction.progress(), Progress::AskedAgain);
  EXPECT_FALSE(reaction.MayAskAgain());
  // Answers awaited after the page was asked again leave it asked.
  reaction.AwaitAnswers();
  EXPECT_EQ(reaction.progress(), Progress::AskedAgain);
  EXPECT_TRUE(reaction.Reported());

  // A request, a lost answer and a refocus come first, so that the checks after Begin have
  // something to find cleared.
  reaction.RequestStarted(1);
  reaction.AnswerLost();
  reaction.RefocusAsked();
  reaction.Begin();
  EXPECT_EQ(reaction.progress(), Progress::Running);
  EXPECT_FALSE(reaction.Unanswered());
  EXPECT_FALSE(reaction.Failed());
  EXPECT_FALSE(reaction.Refocusing());
}

TEST(ClickReaction, ThePageIsAskedAgainLaterOnlyWhenNoRequestWasToldYet) {
  struct Case {
    const char* what;
    bool requestFirst;
    bool late;
  } cases[] = {
      {"no request told: the engine's word may still come", false, true},
      {"a request told and answered", true, false},
  };
  // A request once told rules the later question out even when answered: 5 started and ended still
  // gives false.
  for (const Case& c : cases) {
    ClickReaction reaction;
    if (c.requestFirst) {
      reaction.RequestStarted(5);
      reaction.RequestEnded(5, false);
    }
    EXPECT_EQ(reaction.AskAgain(), c.late) << c.what;
  }
}

TEST(ClickReaction, KeepsWhatThePageSaidWhileItsNavigationIsConfirmed) {
  ClickReaction reaction;
  // Only focused is read back; refocusing is a state of its own, which RefocusAsked raises and
  // RefocusEnded lowers.
  reaction.Confirming({/*clicked=*/true, /*focused=*/false, /*refused=*/false, false});
  EXPECT_FALSE(reaction.Confirmed().focused);
  reaction.RefocusAsked();
  EXPECT_TRUE(reaction.Refocusing());
  reaction.RefocusEnded();
  EXPECT_FALSE(reaction.Refocusing());
}

}  // namespace
