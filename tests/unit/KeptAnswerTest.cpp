// The engine's request kept while the operator is asked: answered once, whatever ends it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/KeptAnswer.h"

using platform::gtk::KeptAnswer;

namespace {

// What the engine heard, in order.
struct Engine {
  std::vector<bool> heard;
  // The second argument, false, is the answer sent when nobody gives one. The sender captures
  // this, so the Engine must outlive the kept answer.
  KeptAnswer<bool> Keep() {
    return KeptAnswer<bool>([this](const bool& use) { heard.push_back(use); }, false);
  }
};

TEST(KeptAnswer, IsGivenOnceWhateverEndsIt) {
  using Steps = void (*)(KeptAnswer<bool>&);
  // Each row ends the question in its own way, and heard must hold exactly one entry: the first
  // answer wins, and false stands in when none was given.
  const struct {
    const char* what;
    Steps steps;
    std::vector<bool> heard;
  } cases[] = {
      {"answered yes", [](KeptAnswer<bool>& kept) { kept.Give(true); }, {true}},
      {"answered no", [](KeptAnswer<bool>& kept) { kept.Give(false); }, {false}},
      {"left open", [](KeptAnswer<bool>&) {}, {false}},
      {"given up", [](KeptAnswer<bool>& kept) { kept.GiveUp(); }, {false}},
      {"answered twice",
       [](KeptAnswer<bool>& kept) {
         kept.Give(true);
         kept.Give(false);
       },
       {true}},
      {"answered, then given up",
       [](KeptAnswer<bool>& kept) {
         kept.Give(true);
         kept.GiveUp();
       },
       {true}},
      {"given up, then answered",
       [](KeptAnswer<bool>& kept) {
         kept.GiveUp();
         kept.Give(true);
       },
       {false}},
      {"replaced by another", [](KeptAnswer<bool>& kept) { kept = KeptAnswer<bool>(); }, {false}},
  };
  for (const auto& c : cases) {
    Engine engine;
    {
      KeptAnswer<bool> kept = engine.Keep();
      EXPECT_TRUE(kept.Pending()) << c.what;
      c.steps(kept);
    }
    EXPECT_EQ(engine.heard, c.heard) << c.what;
  }
}

TEST(KeptAnswer, TellsWhetherThisCallGaveIt) {
  Engine engine;
  KeptAnswer<bool> kept = engine.Keep();
  EXPECT_TRUE(kept.Give(true));
  EXPECT_FALSE(kept.Pending());
  // The repeated call returns false and sends nothing, so heard keeps its single entry.
  EXPECT_FALSE(kept.Give(true));
  EXPECT_EQ(engine.heard, std::vector<bool>{true});
}

TEST(KeptAnswer, MovesWithoutAnswering) {
  Engine engine;
  KeptAnswer<bool> first = engine.Keep();
  KeptAnswer<bool> second = std::move(first);
  // The moved-from object must stop being pending, or its destructor would send a fallback as
  // well.
  EXPECT_FALSE(first.Pending());
  EXPECT_TRUE(second.Pending());
  EXPECT_TRUE(engine.heard.empty());
  // Moved onto one still open, the open one is given up first.
  Engine other;
  KeptAnswer<bool> third = other.Keep();
  // The assignment sends false to other, whose question third was holding, while engine's question
  // stays open until Give below.
  third = std::move(second);
  EXPECT_EQ(other.heard, std::vector<bool>{false});
  EXPECT_TRUE(engine.heard.empty());
  third.Give(true);
  EXPECT_EQ(engine.heard, std::vector<bool>{true});
}

// The answer's sender may end what holds the question (the engine drops it once answered).
TEST(KeptAnswer, ItsSenderMayEndTheHolder) {
  struct Question {
    KeptAnswer<std::string> answer;
  };
  std::vector<std::string> heard;
  std::unique_ptr<Question> question;
  auto send = [&](const std::string& text) {
    // Destroys the KeptAnswer while its own Give or GiveUp is still running. The answer must
    // already count as sent by then, or the destructor would add a "cancelled".
    question.reset();
    heard.push_back(text);
  };
  question = std::make_unique<Question>(Question{KeptAnswer<std::string>(send, "cancelled")});
  question->answer.Give("typed");
  EXPECT_EQ(question, nullptr);
  // The same path through GiveUp: two questions must leave two entries, with no extra one from
  // either destructor.
  question = std::make_unique<Question>(Question{KeptAnswer<std::string>(send, "cancelled")});
  question->answer.GiveUp();
  EXPECT_EQ(heard, (std::vector<std::string>{"typed", "cancelled"}));
}

}  // namespace
