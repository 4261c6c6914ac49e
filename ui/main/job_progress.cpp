/*
 * Turns a JobProgress into the status bar text, a whole percentage and a window title with that
 * percentage in front.
 */
#include "ui/main/job_progress.h"

#include <cmath>

namespace vokalin {
namespace {

// "m:ss", or "h:mm:ss" from an hour on.
QString clock(double seconds) {
    // Negative times count as 0 and are rounded to the nearest second: 3725.4 gives 3725, then h
    // 1, m 2, s 5 and "1:02:05".
    const auto total = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
    if (h > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QChar('0'))
            .arg(s, 2, 10, QChar('0'));
    }
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

}  // namespace

QString progress_text(const JobProgress& p) {
    QString text = QString::fromUtf8("进度 %1/%2 段，已生成 %3")
                       .arg(p.done)
                       .arg(p.count)
                       .arg(clock(p.audio_seconds));
    if (p.done < p.count) {
        text += QString::fromUtf8("，约剩 ");
        // For example, 12 of 340 done in 12 s gives 1 s per segment times 328, shown as "5:28".
        text += p.done == 0 ? QStringLiteral("--")
                            : clock(p.elapsed_seconds / static_cast<double>(p.done) *
                                    static_cast<double>(p.count - p.done));
    }
    return text;
}

int progress_percent(const JobProgress& p) {
    // No segments counts as finished, which also avoids dividing by zero.
    if (p.count == 0) return 100;
    // min keeps the result at most 100; the division rounds down, so 339 of 340 shows 99.
    return static_cast<int>(std::min(p.done, p.count) * 100 / p.count);
}

QString title_with_progress(const QString& title, int percent) {
    return QStringLiteral("%1% - ").arg(percent) + title;
}

}  // namespace vokalin
