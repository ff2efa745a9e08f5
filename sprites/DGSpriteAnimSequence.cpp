/*
 * Builds and queries animation sequences made of frames that each show one sprite found through
 * the engine. While a frame points at a sprite it counts itself in that sprite's useCount, and it
 * keeps a list of child displacements that is created on first use. A sequence deletes its default
 * frame and its frame list when destroyed, and creates both only when first needed.
 * SetDefaultSprite and AppendAnimFrame refuse any sprite the engine cannot find, so no frame is
 * created without a sprite.
 */
#include "sprites/DGSpriteAnimSequence.h"

#include <climits>
#include <new>

#include "core/DGraphicsEngine.h"
#include "sprites/DGSprite.h"

DGSpriteAnimFrame::DGSpriteAnimFrame(int id, int d, DGSprite *s)
    : spriteID(id), duration(d), sprite(nullptr), adjustments(nullptr) {
    // Going through SetSprite raises the sprite's useCount; the destructor's SetSprite(nullptr)
    // lowers it again.
    SetSprite(s);
}

DGSpriteAnimFrame::~DGSpriteAnimFrame() {
    SetSprite(nullptr);
    delete adjustments;
}

void DGSpriteAnimFrame::SetSprite(DGSprite *s) {
    // The old sprite is released before the new one is taken, so setting the same sprite again
    // leaves useCount unchanged; null on either side is skipped.
    if (sprite) sprite->useCount--;
    sprite = s;
    if (sprite) sprite->useCount++;
}

void DGSpriteAnimFrame::Reset(int id, int d, DGSprite *s) {
    spriteID = id;
    duration = d;
    SetSprite(s);
    // Stored child adjustments are dropped with the old content; the next SetChildSOICoordAdj
    // creates the list again.
    delete adjustments;
    adjustments = nullptr;
}

DGPointInt DGSpriteAnimFrame::GetChildSOICoordAdj(int childID) const {
    // SetChildSOICoordAdj overwrites an existing entry instead of adding a second one, so each
    // child ID has at most one entry.
    if (adjustments)
        for (int i = 0; i < adjustments->GetCount(); i++)
            if ((*adjustments)[i].index == childID) return (*adjustments)[i].coord;
    return DGPointInt(0, 0);
}

bool DGSpriteAnimFrame::SetChildSOICoordAdj(int childID, DGPointInt adjustment) {
    if (!adjustments) {
        adjustments = new (std::nothrow) DTVector<DGChildSOICoord>(2);
        if (!adjustments) return false;
    }
    for (int i = 0; i < adjustments->GetCount(); i++) {
        if ((*adjustments)[i].index == childID) {
            (*adjustments)[i].coord = adjustment;
            return true;
        }
    }
    DGChildSOICoord c;
    c.index = childID;
    c.coord = adjustment;
    // Add reports failure by returning the vector's null item.
    return adjustments->Add(c) != adjustments->GetNullItem();
}

DGSpriteAnimSequence::DGSpriteAnimSequence(int sequenceID, DGSpriteAnimSequenceType t,
                                           DGraphicsEngine *e)
    : engine(e), id(sequenceID), defaultFrame(nullptr), type(t), frames(nullptr) {}

DGSpriteAnimSequence::~DGSpriteAnimSequence() {
    delete frames;
    delete defaultFrame;
}

DGSprite *DGSpriteAnimSequence::FindSprite(int spriteID) {
    // Without an initialized engine no sprite is found, so every SetDefaultSprite and
    // AppendAnimFrame call fails.
    if (!engine || !engine->IsInitialized()) return nullptr;
    return engine->GetSprite(spriteID);
}

bool DGSpriteAnimSequence::SetDefaultSprite(int spriteID) {
    DGSprite *s = FindSprite(spriteID);
    if (!s) return false;
    if (defaultFrame) {
        // Reusing the frame object moves its useCount to the new sprite.
        defaultFrame->Reset(spriteID, 0, s);
        return true;
    }
    defaultFrame = new (std::nothrow) DGSpriteAnimFrame(spriteID, 0, s);
    return defaultFrame != nullptr;
}

bool DGSpriteAnimSequence::AppendAnimFrame(int spriteID, int duration) {
    DGSprite *s = FindSprite(spriteID);
    if (!s) return false;
    if (!frames) {
        frames = new (std::nothrow) DTVectorP<DGSpriteAnimFrame *>(4, 1, 0);
        if (!frames) return false;
    }
    auto *f = new (std::nothrow) DGSpriteAnimFrame(spriteID, duration, s);
    if (!f) return false;
    // Deleting the unstored frame gives its sprite's useCount back.
    if (frames->Add(f) == frames->GetNullItem()) {
        delete f;
        return false;
    }
    return true;
}

DGSpriteAnimFrame *DGSpriteAnimSequence::GetAnimFrame(int index) {
    // Without a list every index, negative ones included, gives the default frame, which may
    // itself be null.
    if (!frames) return defaultFrame;
    return index >= 0 && index < frames->GetCount() ? (*frames)[index] : nullptr;
}

int DGSpriteAnimSequence::GetSequenceLength() const {
    // Summed in 64 bits: three frames of 1,000,000,000 give 3,000,000,000 and clamp to INT_MAX
    // instead of wrapping; negative durations can pull the sum below zero.
    long long sum = 0;
    for (int i = 0; i < GetNumAnimFrames(); i++)
        sum += (*frames)[i]->GetDuration();
    if (sum > INT_MAX) return INT_MAX;
    if (sum < INT_MIN) return INT_MIN;
    return static_cast<int>(sum);
}

bool DGSpriteAnimSequence::SetAnimFrameChildCoordAdj(int index, int childID,
                                                     DGPointInt adjustment) {
    DGSpriteAnimFrame *f;
    // The reserved index reaches the default frame even when frames exist; without a frame list
    // any other index fails, unlike GetAnimFrame, which would fall back to the default frame.
    if (index == DGSpriteAnimDefaultFrame)
        f = defaultFrame;
    else if (!frames)
        return false;
    else
        f = GetAnimFrame(index);
    return f && f->SetChildSOICoordAdj(childID, adjustment);
}

int DGSpriteAnimSequence::GetDefaultSpriteID() const {
    return defaultFrame ? defaultFrame->GetSpriteID() : -1;
}

DGSprite *DGSpriteAnimSequence::GetDefaultSprite() const {
    return defaultFrame ? defaultFrame->GetSprite() : nullptr;
}
