#include <gtest/gtest.h>

#include "app/app_state.h"

TEST(AppState, StartsEmpty) {
  AppState st;
  EXPECT_TRUE(st.ArchivePath.isEmpty());
  ASSERT_EQ(st.EntryNames.size(), 1u);
  EXPECT_TRUE(st.EntryNames[0].isEmpty());
  EXPECT_EQ(st.ExtractedTime, 0);
}
