// How readable text is where it is drawn: the contrast ratio, as WCAG
// defines it, between the most common colour of an area (its background) and
// the colour in it that stands out most from that background (the text's
// core; anti-aliased edges lie between the two).
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <map>

inline double RelativeLuminance(QColor color)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
}

inline double ContrastRatio(QColor a, QColor b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct AreaContrast {
    QColor background;
    QColor text;
    double ratio = 1.0;
};

inline AreaContrast MeasureContrast(const QImage& image, QRect area)
{
    area &= image.rect();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    AreaContrast result;
    if (counts.empty())
        return result;
    result.background = QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
    result.text = result.background;
    for (const auto& [rgb, count] : counts) {
        const double ratio = ContrastRatio(QColor::fromRgb(rgb), result.background);
        if (ratio > result.ratio) {
            result.ratio = ratio;
            result.text = QColor::fromRgb(rgb);
        }
    }
    return result;
}
