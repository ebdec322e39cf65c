// A running application with its main window on the test double.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "FakeBackend.h"
#include "UPrincipal.h"

class WithMainWindow : public ::testing::Test {
 protected:
  // Separate from SetUp so that a derived fixture can adjust the backend first or clear the
  // journal afterwards.
  void Start() {
    app = std::make_unique<toolkit::TApplication>(backend);
    app->Initialize();
    app->CreateForm(Form6);
    form = Form6;
  }
  void SetUp() override { Start(); }
  void TearDown() override {
    app.reset();
    // The global would otherwise carry a stale pointer into the next test.
    Form6 = nullptr;
  }
  std::vector<std::string>& Journal() { return backend.journal.entries; }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& report : backend.reports) texts.push_back(fake::Utf8(report.text));
    return texts;
  }

  // Declared before app, so it is destroyed after the application that uses it.
  fake::FakeBackend backend;
  std::unique_ptr<toolkit::TApplication> app;
  TForm6* form = nullptr;
};
