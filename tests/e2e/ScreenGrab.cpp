// Saves what the X server shows as a PNG file, and reads such files the way
// a person would look at them:
//   screen-grab OUTPUT.png
//   screen-grab --contrast IMAGE.png X Y W H
//       the contrast ratio of the text in that area against its background
//   screen-grab --fits IMAGE.png X0 Y0 SCALE FRAME  X Y W H [X Y W H ...]
//       each control's text lies inside the control, clear of its FRAME
//       pixels (at scale 1); the controls' rectangles are at scale 1,
//       relative to the window at X0, Y0
#include "Contrast.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

int Grab(int argc, char** argv)
{
    QApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screen-grab: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}

int Contrast(const QImage& image, QRect area)
{
    const AreaContrast contrast = MeasureContrast(image, area);
    std::printf("contrast %.2f:1 (text %s on %s)\n", contrast.ratio, contrast.text.name().toUtf8().constData(),
                contrast.background.name().toUtf8().constData());
    return 0;
}

// The text's bounding box: the pixels that stand out from the control's most
// common colour, inside its frame.
int Fits(const QImage& image, QPoint origin, int scale, int frameWidth, char** rects, int count)
{
    int failures = 0;
    for (int i = 0; i + 3 < count; i += 4) {
        const QRect control(origin.x() + scale * std::atoi(rects[i]), origin.y() + scale * std::atoi(rects[i + 1]),
                            scale * std::atoi(rects[i + 2]), scale * std::atoi(rects[i + 3]));
        const int frame = frameWidth * scale;
        const QRect inside = control.adjusted(frame, frame, -frame, -frame);
        const AreaContrast colours = MeasureContrast(image, inside);
        QRect text;
        for (int y = control.top(); y <= control.bottom(); ++y)
            for (int x = control.left(); x <= control.right(); ++x) {
                const QPoint p(x, y);
                if (inside.contains(p) && ContrastRatio(image.pixelColor(p), colours.background) >= 3.0)
                    text |= QRect(p, QSize(1, 1));
            }
        // Text cut at the frame runs into the margin: it touches the inside's edge.
        const bool fits = !text.isEmpty() && inside.adjusted(1, 1, -1, -1).contains(text);
        std::printf("control %d,%d %dx%d: text %d,%d %dx%d %s\n", control.x(), control.y(), control.width(),
                    control.height(), text.x(), text.y(), text.width(), text.height(), fits ? "fits" : "does not fit");
        failures += fits ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2)
        return Grab(argc, argv);
    if (argc >= 3) {
        const QImage image(QString::fromLocal8Bit(argv[2]));
        if (image.isNull()) {
            std::fprintf(stderr, "screen-grab: cannot read %s\n", argv[2]);
            return 1;
        }
        if (argc == 7 && std::string_view(argv[1]) == "--contrast")
            return Contrast(image, QRect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])));
        if (argc >= 11 && (argc - 7) % 4 == 0 && std::string_view(argv[1]) == "--fits")
            return Fits(image, QPoint(std::atoi(argv[3]), std::atoi(argv[4])), std::atoi(argv[5]), std::atoi(argv[6]),
                        argv + 7, argc - 7);
    }
    std::fprintf(stderr, "usage: screen-grab OUTPUT.png | --contrast IMAGE X Y W H | --fits IMAGE X0 Y0 SCALE FRAME X Y W H...\n");
    return 2;
}
