#pragma once

#include "URect.h"
#include "uptr.h"

#include <cstdint>
#include <functional>
#include <vector>

class UMemDC;
class UPainter;
class UShape;

// A horizontal slide between pictures of pages, for the page view and the
// navigation view. The pages are painted into pictures when the slide starts;
// while it runs, its owner's paint draws the pictures at the positions of the
// moment (paint), and a UI-thread timer asks the owner to repaint at every
// frame. The slide follows the decelerating curve over its duration by the
// toolkit's animation clock (UAnimationManager::now, which tests replace), so
// a frame shows the state of its moment however late it comes.
//
// Each picture moves by start + direction x (int)(width x progress) pixels
// from where it was taken, progress running from 0 to 1. The owner keeps its
// input off while the slide runs (isRunning).
//
// UI thread only; the owner owns the slide, and the timer dies with it.
class USlideTransition {
public:
    // Repaint interval of the frames.
    static constexpr uint32_t frameMs = 15;

    // The owner is repainted at every frame; finished runs once, when the
    // slide ends by itself or through finish, as the slide's last act: it may
    // delete the slide.
    USlideTransition(UShape* owner, int32_t durationMs, int32_t width, std::function<void()> finished);
    ~USlideTransition();

    USlideTransition(const USlideTransition&) = delete;
    USlideTransition& operator=(const USlideTransition&) = delete;

    // A picture of the page as the window would show it now (its rectangle in
    // window coordinates; the page must be shown); null when the page is in no
    // window.
    static uptr<UMemDC> takePicture(UShape* page);

    // Adds a picture, drawn over those added before it.
    void addLayer(uptr<UMemDC> picture, int32_t start, int32_t direction);
    // Starts the clock and the frames; the first frame shows progress 0.
    void start();
    // Moves to the time of now: a repaint of the owner, or the end once the
    // duration has passed. False when the slide is over.
    bool step();
    // Ends the slide at once (nothing when it is not running).
    void finish();
    // Draws the pictures at their positions of the last step, clipped to the
    // rectangle (window coordinates).
    void paint(UPainter& painter, const URect& clip) const;

    bool isRunning() const { return m_running; }
    // The progress of the last step, 0 to 1.
    double getProgress() const { return m_progress; }
    // Where a picture of the layer is drawn, relative to where it was taken.
    int32_t getOffset(size_t layer) const;

private:
    struct Layer {
        uptr<UMemDC> picture;
        int32_t start = 0;
        int32_t direction = 0;
    };

    void stopTimer();

    UShape* m_owner;
    int32_t m_duration;
    int32_t m_width;
    std::function<void()> m_finished;
    std::vector<Layer> m_layers;
    int64_t m_startTime = 0;
    double m_progress = 0;
    bool m_running = false;
    uint32_t m_timer = 0;
};
