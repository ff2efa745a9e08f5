// One item of a sprite object's tree: where it sits relative to its parent,
// how it is turned, scaled and flipped, and the animation sequences that say
// which sprites it shows.
#pragma once

#include "base/DGExport.h"
#include "base/DTVectorP.h"
#include "sprites/DGSpriteAnimSequence.h"

class DGraphicsEngine;

// One item of a sprite object: place, turn, scale, flips and animations.
class DG_API DGSpriteObjectItem {
public:
    DGSpriteObjectItem(DGraphicsEngine *engine, int id, int zOrder);
    virtual ~DGSpriteObjectItem();
    DGSpriteObjectItem(DGSpriteObjectItem const &) = delete;
    DGSpriteObjectItem &operator=(DGSpriteObjectItem const &) = delete;

    // Position of the item's origin relative to its parent's (the primary
    // item: relative to the instance's position), in pixels.
    void SetCoord(int x, int y) {
        this->x = x;
        this->y = y;
    }
    void SetAngle(float degrees);
    void SetScale(float sx, float sy) {
        scaleX = sx;
        scaleY = sy;
    }
    void SetHorzFlip(bool flip) { horzFlip = flip; }

    int GetID() const { return id; }
    int GetX() const { return x; }
    int GetY() const { return y; }
    float GetAngle() const { return angle; }
    float GetRadians() const { return radians; }
    float GetScaleX() const { return scaleX; }
    float GetScaleY() const { return scaleY; }
    bool GetHorzFlip() const { return horzFlip; }
    int GetZOrder() const { return zOrder; }

    // Depth first: this item, then each child's subtree in order.
    DGSpriteObjectItem *FindChild(int id);
    DTVectorP<DGSpriteObjectItem *> *GetChildren() { return &children; }

    // Null when a sequence with this ID exists, the default sprite does not,
    // or memory runs out.
    DGSpriteAnimSequence *CreateSpriteAnimSequence(int sequenceID, int defaultSpriteID,
                                                   DGSpriteAnimSequenceType type);
    DGSpriteAnimSequence *GetSpriteAnimSequence(int sequenceID);
    DTVectorP<DGSpriteAnimSequence *> *GetSpriteAnimSequences() { return &sequences; }
    // Moves the child with childID by (x, y) while that frame of the sequence
    // shows; false when the sequence or the frame does not exist.
    bool SetAnimSequenceChildPos(int sequenceID, int frameIndex, int childID, int x, int y);

    // -1, 1 or 0 as a's z-order is smaller, larger or equal.
    static int SortByZOrder(void *a, void *b);

protected:
    friend class DGSpriteObject;
    bool AddChild(DGSpriteObjectItem *child);

    DGraphicsEngine *engine;
    int id;
    int x, y;
    float angle;
    float scaleX, scaleY;
    bool horzFlip;
    int zOrder;
    DTVectorP<DGSpriteAnimSequence *> sequences;
    DTVectorP<DGSpriteObjectItem *> children;
    float radians;
};
