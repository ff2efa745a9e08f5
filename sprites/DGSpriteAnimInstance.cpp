#include "sprites/DGSpriteAnimInstance.h"

#include <climits>
#include <cmath>

#include "core/DGraphicsEngine.h"
#include "sprites/DGSprite.h"

DGSpriteAnimInstance::DGSpriteAnimInstance(DGraphicsEngine *e, DGSpriteAnimSequence *s)
    : engine(e), sequence(s), direction(DGSpriteAnimSequenceForward), lastUpdateTime(0),
      running(false), currentFrame(nullptr), currentIndex(0), elapsed(0), factor(1.0f) {
    currentFrame = DefaultFrame();
}

DGSpriteAnimFrame *DGSpriteAnimInstance::DefaultFrame() const {
    return sequence ? sequence->GetDefaultSpriteFrame() : nullptr;
}

// The frame at index, or the default frame for a sequence without frames or
// an index outside the list.
DGSpriteAnimFrame *DGSpriteAnimInstance::FrameAt(int index) const {
    DGSpriteAnimFrame *f = sequence ? sequence->GetAnimFrame(index) : nullptr;
    return f ? f : DefaultFrame();
}

unsigned int DGSpriteAnimInstance::EngineTime() const {
    return engine ? engine->GetTickCount() : 0u;
}

int DGSpriteAnimInstance::ScaledLength(int duration) const {
    float p = static_cast<float>(duration) * factor;
    if (std::isnan(p)) return 0;
    if (p >= 2147483648.0f) return INT_MAX;
    if (p <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(p);
}

void DGSpriteAnimInstance::Run(int timeOffset) {
    if (running) return;
    lastUpdateTime = static_cast<int>(EngineTime() - static_cast<unsigned int>(timeOffset));
    running = true;
    elapsed = 0;
    int n = sequence ? sequence->GetNumAnimFrames() : 0;
    currentIndex = direction == DGSpriteAnimSequenceForward || n == 0 ? 0 : n - 1;
    Update();
    // A sequence that already ended during the offset shows its default frame.
    if (running) currentFrame = FrameAt(currentIndex);
}

void DGSpriteAnimInstance::Stop() {
    if (!running) return;
    running = false;
    currentFrame = DefaultFrame();
}

void DGSpriteAnimInstance::Update() {
    if (!running) {
        currentFrame = DefaultFrame();
        return;
    }
    int n = sequence ? sequence->GetNumAnimFrames() : 0;
    if (n == 0) return;
    unsigned int now = EngineTime();
    long long dt = static_cast<int>(now - static_cast<unsigned int>(lastUpdateTime));
    lastUpdateTime = static_cast<int>(now);
    bool forward = direction == DGSpriteAnimSequenceForward;
    bool loops = sequence->GetType() == DGSpriteAnimSequenceLoop;
    if (currentIndex < 0 || currentIndex >= n) currentIndex = forward ? 0 : n - 1;
    int idle = 0; // frames passed in a row that took no time
    bool reduced = false;
    while (dt > 0) {
        currentFrame = sequence->GetAnimFrame(currentIndex);
        long long length = ScaledLength(currentFrame->GetDuration());
        long long t = dt + elapsed;
        if (t < length) {
            elapsed = static_cast<int>(t);
            return;
        }
        // A frame of no length (or less) takes no time; after a whole pass
        // of such frames nothing can take the remaining time.
        if (length <= 0) {
            length = 0;
            idle++;
        } else {
            idle = 0;
        }
        currentIndex += forward ? 1 : -1;
        if (currentIndex == n || currentIndex == -1) {
            if (!loops) {
                // Sequences of type 1, and of types without an end of their
                // own, stop after one pass.
                currentFrame = DefaultFrame();
                running = false;
                return;
            }
            currentIndex = forward ? 0 : n - 1;
        }
        elapsed = 0;
        if (t == length || idle >= n) {
            currentFrame = sequence->GetAnimFrame(currentIndex);
            return;
        }
        dt = t - length;
        if (loops && !reduced) {
            // Whole passes from the start of a frame end where they began:
            // skip them, so a long jump in time costs one pass at most.
            reduced = true;
            long long cycle = 0;
            for (int i = 0; i < n; i++) {
                int l = ScaledLength(sequence->GetAnimFrame(i)->GetDuration());
                if (l > 0) cycle += l;
            }
            if (cycle > 0 && dt > cycle) dt -= ((dt - 1) / cycle) * cycle;
        }
    }
}

void DGSpriteAnimInstance::Duplicate(DGSpriteAnimInstance *other) {
    if (!other) return;
    direction = other->direction;
    lastUpdateTime = other->lastUpdateTime;
    running = other->running;
    currentIndex = other->currentIndex;
    elapsed = other->elapsed;
    factor = other->factor;
    // A stopped animation shows its default frame, whatever its index.
    currentFrame = running ? FrameAt(currentIndex) : DefaultFrame();
}

DGSprite *DGSpriteAnimInstance::GetCurrentSprite() const {
    return currentFrame ? currentFrame->GetSprite() : nullptr;
}

int DGSpriteAnimInstance::GetCurrentSpriteID() const {
    return currentFrame ? currentFrame->GetSpriteID() : -1;
}

DGSprite *DGSpriteAnimInstance::GetDefaultSprite() const {
    return sequence ? sequence->GetDefaultSprite() : nullptr;
}

int DGSpriteAnimInstance::GetSequenceLength() const {
    return sequence ? ScaledLength(sequence->GetSequenceLength()) : 0;
}

DGPointInt DGSpriteAnimInstance::GetCurrentCoordAdj(int childID) const {
    return currentFrame ? currentFrame->GetChildSOICoordAdj(childID) : DGPointInt(0, 0);
}
