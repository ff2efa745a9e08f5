// dg2d-inspect: prints what a tile set file or a level file holds.
//
//   dg2d-inspect [--tileset SET.dgt]... FILE...
//
// A level's tile IDs are checked against the tile counts of the tile sets given
// with --tileset; tile sets not given are assumed to hold every ID.
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dg2d.h>

namespace {

// Standalone inspector: main collects the ID and tile count of each --tileset file into Known
// records, then Inspect opens every other argument, dispatches on its four-byte magic and prints a
// tile set or level summary. For a level, the needed tile set IDs are peeked first and each is
// registered with its known count, or 0xFFFF when not given, before the full read. A failing file
// sets the exit status to 1, but the remaining files are still inspected; no file arguments give
// status 2.
struct Known {
    int id;
    int tiles;
};

// Returns 0 when fewer than four bytes are read; otherwise the file is rewound so the following
// reader starts at byte 0.
unsigned int PeekMagic(FILE *f) {
    unsigned char b[4];
    if (fread(b, 1, 4, f) != 4) return 0;
    rewind(f);
    return unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24;
}

// False when the file cannot be opened or the engine reader fails; the file is closed in both of
// the cases where it was opened.
bool ReadTileSet(const char *path, TSClass &ts) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    bool ok = ts.ReadTileSet(f);
    fclose(f);
    return ok;
}

// The palette size is shown only for 8-bit sets, and animation sets are printed as tile
// index/delay pairs.
void PrintTileSet(const char *path, TSClass &ts) {
    TSHeaderClass *h = ts.GetHeader();
    TSTilesClass *t = ts.GetTiles();
    printf("%s: tile set\n", path);
    printf("  ID: %d\n", h->GetID());
    printf("  format version: %d\n", ts.GetFormatVersion());
    printf("  colour depth: %d bits\n", h->GetColorDepth());
    if (h->GetColorDepth() == 8) printf("  palette size: %d\n", h->GetPaletteSize());
    printf("  transparent value: 0x%X\n", unsigned(h->GetTransparentValue()));
    printf("  tile size: %d x %d\n", h->GetTileWidth(), h->GetTileHeight());
    printf("  bound levels:");
    for (int i = 0; i < h->GetNumBoundLevels(); i++)
        printf(" %d", h->GetBoundLevelID(i));
    printf(h->GetNumBoundLevels() ? "\n" : " none\n");
    printf("  tiles: %d\n", t->GetNumTiles());
    // Counts tiles for each solidity value from 0 to 9; tiles with other values are not listed.
    int solid[10] = {};
    for (int i = 0; i < t->GetNumTiles(); i++) {
        unsigned s = t->GetTile(i)->GetSolidity();
        if (s < 10) solid[s]++;
    }
    printf("  solidity values:");
    for (int v = 0; v < 10; v++)
        if (solid[v]) printf(" %d x%d", v, solid[v]);
    printf("\n");
    TSAnimClass *a = ts.GetAnimSets();
    printf("  animation sets: %d\n", a->GetNumSets());
    for (int i = 0; i < a->GetNumSets(); i++) {
        TSAnimSetClass *s = a->GetSet(i);
        printf("    set %d:", i);
        for (int j = 0; j < s->GetNumAnimTiles(); j++)
            printf(" %d/%d", s->GetAnimTile(j)->GetTileIndex(), s->GetAnimTile(j)->GetDelay());
        printf("  (tile/delay)\n");
    }
}

// Each peeked ID gets the count of the last matching Known entry, since the loop does not stop at
// a match. The file is rewound before the full read, and ids is deleted on both read paths.
int InspectLevel(const char *path, FILE *f, std::vector<Known> const &known) {
    DTVector<int> *ids = DLevel::PeekAtNeededTileSetIDs(f);
    if (!ids) {
        fprintf(stderr, "dg2d-inspect: %s: level file is damaged or truncated\n", path);
        return 1;
    }
    rewind(f);
    DLevel level;
    for (int i = 0; i < ids->GetCount(); i++) {
        int tiles = 0xFFFF;
        for (Known const &k : known)
            if (k.id == (*ids)[i]) tiles = k.tiles;
        level.AddTileSet(DTileSetInfo((*ids)[i], tiles));
    }
    if (!level.Read(f)) {
        fprintf(stderr, "dg2d-inspect: %s: level file is damaged or truncated\n", path);
        delete ids;
        return 1;
    }
    DLevelHeader *h = level.GetHeader();
    printf("%s: level\n", path);
    printf("  ID: %d\n", h->GetID());
    printf("  primary layer: %d\n", h->GetPrimaryLayer());
    printf("  initial view: type %d at column %u, row %u\n", h->GetInitialViewType(),
           h->GetInitialViewX(), h->GetInitialViewY());
    printf("  tile sets needed:");
    for (int i = 0; i < ids->GetCount(); i++)
        printf(" %d", (*ids)[i]);
    printf("\n");
    DLayers *ls = level.GetLayers();
    printf("  layers: %d\n", ls->GetNumLayers());
    for (int i = 0; i < ls->GetNumLayers(); i++) {
        DLayer *l = ls->GetLayer(i);
        unsigned long long used = 0;
        for (unsigned r = 0; r < l->GetHeight(); r++)
            for (unsigned c = 0; c < l->GetWidth(); c++)
                if (l->GetTileID(int(c), int(r)) != 0xFFFF) used++;
        printf("    layer %d: %u x %u tiles, tile set %u, %llu cells with a tile\n", i,
               l->GetWidth(), l->GetHeight(), l->GetTileSetID(), used);
        printf("      scroll types: x %d, y %d\n", l->GetScrollTypeX(), l->GetScrollTypeY());
        printf("      relative offset: %g, %g; constant scroll: %g, %g\n",
               double(l->GetRelativeOffset().x), double(l->GetRelativeOffset().y),
               double(l->GetConstantScroll().x), double(l->GetConstantScroll().y));
        // Prints the first settings word and the number of words after it.
        printf("      settings: first word 0x%08X, %u more words\n", l->GetSettings()[0],
               l->GetSettingsSize() - 1);
    }
    delete ids;
    return 0;
}

// After a successful open, the file is closed on every path, including when InspectLevel fails.
int Inspect(const char *path, std::vector<Known> const &known) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "dg2d-inspect: %s: cannot open: %s\n", path, strerror(errno));
        return 1;
    }
    unsigned int magic = PeekMagic(f);
    int rc = 0;
    if (magic == TSHeaderClass::Magic) {
        TSClass ts;
        if (ts.ReadTileSet(f)) {
            PrintTileSet(path, ts);
        } else {
            fprintf(stderr, "dg2d-inspect: %s: tile set file is damaged or truncated\n", path);
            rc = 1;
        }
    } else if (magic == DLevelHeader::Magic) {
        rc = InspectLevel(path, f, known);
    } else {
        fprintf(stderr, "dg2d-inspect: %s: not a tile set or level file\n", path);
        rc = 1;
    }
    fclose(f);
    return rc;
}

} // namespace

// Arguments are scanned in order: --tileset consumes the next argument, and a final --tileset with
// nothing after it is taken as a file name. An unreadable tile set stops the run at once with
// status 1, and --help or -h prints usage and returns 0 immediately.
int main(int argc, char **argv) {
    std::vector<Known> known;
    std::vector<const char *> files;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--tileset") == 0 && i + 1 < argc) {
            TSClass ts;
            if (!ReadTileSet(argv[++i], ts)) {
                fprintf(stderr, "dg2d-inspect: %s: cannot read tile set\n", argv[i]);
                return 1;
            }
            known.push_back({ts.GetHeader()->GetID(), ts.GetTiles()->GetNumTiles()});
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf("usage: dg2d-inspect [--tileset SET]... FILE...\n");
            return 0;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        fprintf(stderr, "usage: dg2d-inspect [--tileset SET]... FILE...\n");
        return 2;
    }
    int rc = 0;
    for (const char *p : files)
        if (Inspect(p, known) != 0) rc = 1;
    return rc;
}
