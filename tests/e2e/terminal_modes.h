// Test support: what the terminal's modes are while the program holds the terminal (raw)
// and once it has given it back (cooked as a shell wants it).
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

inline void expect_cooked(const termios& modes) {
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
    EXPECT_NE(modes.c_lflag & ISIG, 0u);
    EXPECT_NE(modes.c_iflag & ICRNL, 0u);
    EXPECT_NE(modes.c_oflag & OPOST, 0u);
}

inline void expect_raw(const termios& modes) {
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(modes.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(modes.c_oflag & OPOST, 0u);
}
