/*
 * Checks that invalid UTF-8 bytes become U+FFFD, one per byte here, and that trimming also removes
 * wide spaces such as U+3000.
 */
#include <gtest/gtest.h>

#include "core/errores.h"

using namespace tarvelan::core;

TEST(Utf8, ConPerdidaYRecorte) {
  EXPECT_EQ(utf8_con_perdida("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_con_perdida("\xC3\xB1"), "\xC3\xB1");
  EXPECT_EQ(utf8_con_perdida("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_FALSE(es_utf8_valido("\xC0\x80"));  // overlong
  EXPECT_EQ(recortar_unicode("\xE3\x80\x80 x \t\n"), "x");
}
