// A machine for the monitor's tests: a fresh address space and CPU,
// no window, and a temporary current directory for the files the monitor
// writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "machine/m6502.h"
#include "machine/vmachine.h"
#include "settings/resource.h"
#include "support/test_support.h"

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_data.headless = 1;
    ASSERT_EQ(init_7800(), 0);
  }

  void TearDown() override { close_7800(); }

  // Puts `bytes` into the image at `address` (wrapping at 0xFFFF).
  static void poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) memory[address++] = b;
  }

  static void set_cpu(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t p, uint8_t s) {
    m6502_set_registers({pc, a, x, y, s, p});
  }

  // Everything `body` writes to standard output.
  static std::string capture_stdout(const std::function<void()>& body) {
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::rewind(sink);
    std::string out;
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink)) out.push_back(static_cast<char>(c));
    std::fclose(sink);
    return out;
  }

  std::string file(const std::string& name) const { return dir_.file(name); }

  k7800_test::CurrentTempDir dir_;
};
