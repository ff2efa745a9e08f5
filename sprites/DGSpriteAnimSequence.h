// Animation sequences of sprite object items: a default frame and a list of
// frames, each showing one sprite for a time and optionally moving child
// items while it is shown.
#pragma once

#include "base/DGExport.h"
#include "base/DGTypes.h"
#include "base/DTVector.h"
#include "base/DTVectorP.h"
#include "core/DGBaseObject.h"

class DGraphicsEngine;
class DGSprite;

// What a sequence does when its last frame has been shown. Other values
// play once and stop like DGSpriteAnimSequenceOnce.
enum DGSpriteAnimSequenceType : int {
    DGSpriteAnimSequenceLoop = 0, // from the first frame again
    DGSpriteAnimSequenceOnce = 1  // stop and show the default frame
};

// Any value other than 0 plays from the last frame to the first.
enum DGSpriteAnimSequenceDirection : int {
    DGSpriteAnimSequenceForward = 0,
    DGSpriteAnimSequenceBackward = 1
};

// The frame index that addresses a sequence's default frame.
const int DGSpriteAnimDefaultFrame = 0x7FFFFFFF;

// One frame: the sprite shown, for how long, and where child items move.
class DG_API DGSpriteAnimFrame {
public:
    DGSpriteAnimFrame(int spriteID, int duration, DGSprite *sprite);
    ~DGSpriteAnimFrame();
    DGSpriteAnimFrame(DGSpriteAnimFrame const &) = delete;
    DGSpriteAnimFrame &operator=(DGSpriteAnimFrame const &) = delete;

    int GetSpriteID() const { return spriteID; }
    int GetDuration() const { return duration; }
    DGSprite *GetSprite() const { return sprite; }
    // The displacement of the child item with this ID while the frame shows;
    // (0, 0) when none is stored.
    DGPointInt GetChildSOICoordAdj(int childID) const;
    // Overwrites the child's entry or adds one; false when out of memory.
    bool SetChildSOICoordAdj(int childID, DGPointInt adjustment);

private:
    friend class DGSpriteAnimSequence;
    // Shows another sprite; the frame object stays where it is, so
    // animations that show it keep a valid pointer.
    void Reset(int spriteID, int duration, DGSprite *sprite);
    void SetSprite(DGSprite *s);

    int spriteID;
    int duration;
    DGSprite *sprite;
    DTVector<DGChildSOICoord> *adjustments;
};

// An item's animation: a default frame and the frames played in order.
class DG_API DGSpriteAnimSequence {
public:
    DGSpriteAnimSequence(int id, DGSpriteAnimSequenceType type, DGraphicsEngine *engine);
    ~DGSpriteAnimSequence();
    DGSpriteAnimSequence(DGSpriteAnimSequence const &) = delete;
    DGSpriteAnimSequence &operator=(DGSpriteAnimSequence const &) = delete;

    // False when the engine is not initialized or has no sprite with the ID.
    bool SetDefaultSprite(int spriteID);
    // Appends a frame showing the sprite for duration time units; false when
    // the engine is not initialized, the sprite does not exist or memory ran
    // out. Durations are not checked: animations cope with 0 and below.
    bool AppendAnimFrame(int spriteID, int duration);
    // Without frames every index gives the default frame; otherwise null for
    // an index outside the list.
    DGSpriteAnimFrame *GetAnimFrame(int index);
    int GetNumAnimFrames() const { return frames ? frames->GetCount() : 0; }
    // The sum of the frames' durations, clamped to the int range.
    int GetSequenceLength() const;
    // DGSpriteAnimDefaultFrame addresses the default frame.
    bool SetAnimFrameChildCoordAdj(int index, int childID, DGPointInt adjustment);

    int GetSequenceID() const { return id; }
    DGSpriteAnimSequenceType GetType() const { return type; }
    DGSpriteAnimFrame *GetDefaultSpriteFrame() const { return defaultFrame; }
    int GetDefaultSpriteID() const;
    DGSprite *GetDefaultSprite() const;
    DGraphicsEngine *GetEngine() const { return engine; }

private:
    DGSprite *FindSprite(int spriteID);

    DGraphicsEngine *engine;
    int id;
    DGSpriteAnimFrame *defaultFrame;
    DGSpriteAnimSequenceType type;
    DTVectorP<DGSpriteAnimFrame *> *frames;
};
