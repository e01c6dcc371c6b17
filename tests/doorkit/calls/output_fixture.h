// A session of the kit's output without a connection: the caller's terminal
// flags are set directly, the bytes sent are captured, and `remote` reads them
// back the way the caller's terminal would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "doorkit/calls/output.h"
#include "doorkit/doorkit.h"
#include "doorkit/terminal/emulation.h"

struct Caller {
  bool ansi = true;
  bool avatar = false;
  bool rip = false;
};

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { start(Caller{}); }
  void TearDown() override { odk::set_output_sink(nullptr); }

  void start(Caller caller) {
    od_settings = OdSettings{};
    od_settings.started = true;  // no connection: the sink below stands in for it
    od_settings.term_ansi = caller.ansi;
    od_settings.term_avatar = caller.avatar;
    od_settings.term_rip = caller.rip;
    odk::set_output_sink([this](std::string_view bytes) { sent_ += bytes; });
    odk::reset_output();
    odk::writer().assume(1, 1, 0x07);  // a fresh terminal: grey on black at home
    remote_ = odk::ScreenModel{};
    remote_parser_.reset();
    sent_.clear();
  }

  std::string take() {
    std::string out;
    out.swap(sent_);
    return out;
  }

  // Feeds what was sent since the last take() to the caller's terminal.
  void show_remote() { remote_parser_.feed(remote_, take()); }

  static std::string row(int r) { return odk::screen_model().row_text(r); }
  static std::string padded(std::string text) {
    text.resize(odk::kScreenCols, ' ');
    return text;
  }

  std::string sent_;
  odk::ScreenModel remote_;
  odk::EmulationParser remote_parser_;
};
