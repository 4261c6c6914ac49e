/*
 * Checks the progress line, the percentage and the window title for a speech job. Each case is
 * given segments done, total segments, seconds of audio made and seconds spent.
 */
#include "ui/main/job_progress.h"

#include <gtest/gtest.h>

namespace vokalin {
namespace {

TEST(JobProgress, TextPercentAndTitle) {
    struct Case {
        JobProgress progress;
        const char* text;
        int percent;
    };
    // Time left is the average time per done segment times the segments still to go. So 10
    // segments in 20 s leave 330 × 2 = 660 s, and 339 in 678 s leave 2 s. The percent is done ×
    // 100 / total rounded down: 10/340 gives 2 and 339/340 gives 99. An empty job counts as 100,
    // and nothing remaining drops the time left.
    for (const Case& c : {
             // nothing done yet: the time left is not known
             Case{{0, 340, 0, 0.5}, "进度 0/340 段，已生成 0:00，约剩 --", 0},
             // 10 segments took 20 s: 330 more take 660 s
             Case{{10, 340, 312, 20}, "进度 10/340 段，已生成 5:12，约剩 11:00", 2},
             Case{{339, 340, 3725.4, 678}, "进度 339/340 段，已生成 1:02:05，约剩 0:02", 99},
             Case{{340, 340, 7200, 700}, "进度 340/340 段，已生成 2:00:00", 100},
             Case{{0, 0, 0, 0}, "进度 0/0 段，已生成 0:00", 100},
         }) {
        EXPECT_EQ(progress_text(c.progress).toStdString(), c.text);
        EXPECT_EQ(progress_percent(c.progress), c.percent) << c.text;
    }
    EXPECT_EQ(title_with_progress(QString::fromUtf8("标题"), 42).toStdString(), "42% - 标题");
}

}  // namespace
}  // namespace vokalin
