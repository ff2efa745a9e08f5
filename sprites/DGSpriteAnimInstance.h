// One item instance's playback of one animation sequence: time, direction,
// speed and the frame shown now. Time is the engine's (SetTime), in the
// host's own unit.
#pragma once

#include "base/DGExport.h"
#include "base/DGTypes.h"
#include "sprites/DGSpriteAnimSequence.h"

class DGraphicsEngine;
class DGSprite;

// An item instance playing one animation sequence.
class DG_API DGSpriteAnimInstance {
public:
    DGSpriteAnimInstance(DGraphicsEngine *engine, DGSpriteAnimSequence *sequence);
    virtual ~DGSpriteAnimInstance() {}
    DGSpriteAnimInstance(DGSpriteAnimInstance const &) = delete;
    DGSpriteAnimInstance &operator=(DGSpriteAnimInstance const &) = delete;

    // Starts playing as if started timeOffset units before the engine's time;
    // nothing when already running.
    void Run(int timeOffset);
    // Stops and shows the default frame again.
    void Stop();
    // Plays the time since the last update forward. A frame lasts
    // trunc(duration / speed); surplus time carries into the next frames.
    void Update();
    // Takes effect at the next frame change.
    void SetDirection(DGSpriteAnimSequenceDirection d) { direction = d; }
    DGSpriteAnimSequenceDirection GetDirection() const { return direction; }
    void SetSpeed(float speed) { factor = 1.0f / speed; }
    float GetSpeed() const { return 1.0f / factor; }

    bool IsRunning() const { return running; }
    int GetSequenceID() const { return sequence ? sequence->GetSequenceID() : -1; }
    DGSpriteAnimSequence *GetSequence() const { return sequence; }
    DGSpriteAnimFrame *GetCurrentFrame() const { return currentFrame; }
    int GetCurrentIndex() const { return currentIndex; }
    int GetElapsed() const { return elapsed; }
    DGSprite *GetCurrentSprite() const;
    int GetCurrentSpriteID() const;
    DGSprite *GetDefaultSprite() const;
    // The sequence's length at this speed.
    int GetSequenceLength() const;
    DGPointInt GetCurrentCoordAdj(int childID) const;

    // Takes over another instance's playback state; the frame is looked up
    // in this instance's own sequence.
    virtual void Duplicate(DGSpriteAnimInstance *other);

protected:
    // trunc(duration * factor) as an int; a factor that makes no sense (NaN)
    // gives 0, one beyond the int range the nearest int.
    int ScaledLength(int duration) const;
    DGSpriteAnimFrame *DefaultFrame() const;
    DGSpriteAnimFrame *FrameAt(int index) const;
    unsigned int EngineTime() const;

    DGraphicsEngine *engine;
    DGSpriteAnimSequence *sequence;
    DGSpriteAnimSequenceDirection direction;
    int lastUpdateTime;
    bool running;
    DGSpriteAnimFrame *currentFrame;
    int currentIndex;
    int elapsed;
    float factor;
};
