#!/usr/bin/env python3
# Writes the small Tiled maps of this folder and their tile set images
# (standard library only). Run once; the PNGs are committed.
import struct, zlib

def png(path, w, h, pixel):
    rows = b''
    for y in range(h):
        rows += b'\0' + b''.join(bytes(pixel(x, y)) for x in range(w))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

# a.png: 4 x 2 tiles of 8 x 8 with a margin of 1 and spacing of 1 on a grey
# frame; each tile a colour with an asymmetric mark (flips show), a few
# transparent pixels in tiles 2 and 3.
COLOURS = [(200, 40, 40), (40, 160, 40), (40, 40, 200), (200, 200, 40),
           (200, 40, 200), (40, 200, 200), (120, 60, 20), (250, 250, 250)]
def a_pixel(x, y):
    if x < 1 or y < 1 or (x - 1) % 9 == 8 or (y - 1) % 9 == 8:
        return (128, 128, 128, 255)
    t = (y - 1) // 9 * 4 + (x - 1) // 9
    tx, ty = (x - 1) % 9, (y - 1) % 9
    if t in (2, 3) and tx >= 5 and ty >= 5:
        return (0, 0, 0, 0)
    if (tx < 3 and ty == 0) or (tx == 0 and ty < 2):
        return (0, 0, 0, 255)
    r, g, b = COLOURS[t]
    return (r, g, b, 255)
png('a.png', 1 + 4 * 9, 1 + 2 * 9, a_pixel)

# b.png: 3 x 1 tiles of 8 x 8, no margin or spacing, magenta keyed by the
# tile set's transparent colour.
def b_pixel(x, y):
    t, tx, ty = x // 8, x % 8, y % 8
    if (tx + ty + t) % 3 == 0:
        return (255, 0, 255, 255)
    return ((60 * t + 30) % 256, 90 + tx * 10, 20 + ty * 20, 255)
png('b.png', 24, 8, b_pixel)

# ---------------------------------------------------------------------------
# Maps. Layer data in every encoding Tiled writes; GIDs with flip flags.
import base64, gzip, json
H, V, D = 0x80000000, 0x40000000, 0x20000000

def b64(cells, compression=''):
    raw = b''.join(struct.pack('<I', c) for c in cells)
    if compression == 'zlib':
        raw = zlib.compress(raw)
    elif compression == 'gzip':
        raw = gzip.compress(raw, mtime=0)
    elif compression == 'zstd':
        raw = ZSTD_RAW(raw)
    return base64.b64encode(raw).decode()

def ZSTD_RAW(raw):
    import subprocess
    return subprocess.run(['zstd', '-q', '-c', '-19'], input=raw, capture_output=True,
                          check=True).stdout

def csv(cells, w):
    rows = [','.join(str(c) for c in cells[i:i + w]) for i in range(0, len(cells), w)]
    return '\n' + ',\n'.join(rows) + '\n'

W, HT = 6, 4
ground = [1 + (x + y) % 4 for y in range(HT) for x in range(W)]
ground[0] = 5  # animated: frames 6, 7 (the first frame is another tile)
ground[1] = 2  # animated: frames 2, 3 (the first frame is itself)
deco = [0] * (W * HT)
deco[W * 1 + 1] = 8 | H
deco[W * 1 + 2] = 8 | V
deco[W * 1 + 3] = 8 | H | V
deco[W * 2 + 1] = 9
deco[W * 2 + 2] = 10 | H
deco[W * 2 + 4] = 11 | V
hidden = [7] * (W * HT)
inner = [0] * (W * HT)
inner[0] = 4
inner[W * 3 + 5] = 3  # pushed off the map by the offsets

A_TSX = '''<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" tiledversion="1.8.2" name="a" tilewidth="8" tileheight="8" spacing="1" margin="1" tilecount="8" columns="4">
 <image source="a.png" width="37" height="19"/>
 <tile id="1">
  <properties><property name="dg2d.solidity" type="int" value="1"/></properties>
  <animation><frame tileid="1" duration="200"/><frame tileid="2" duration="100"/></animation>
 </tile>
 <tile id="4">
  <animation><frame tileid="5" duration="100"/><frame tileid="6" duration="150"/></animation>
 </tile>
</tileset>
'''
open('a.tsx', 'w').write(A_TSX)
B_TILESET = '''<tileset firstgid="9" name="b" tilewidth="8" tileheight="8" tilecount="3" columns="3">
  <properties><property name="dg2d.id" type="int" value="7"/></properties>
  <image source="b.png" trans="ff00ff" width="24" height="8"/>
 </tileset>'''

open('basic.tmx', 'w').write(f'''<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="{W}" height="{HT}" tilewidth="8" tileheight="8" infinite="0" backgroundcolor="#203040" nextlayerid="9" nextobjectid="2">
 <properties><property name="dg2d.id" type="int" value="3"/></properties>
 <tileset firstgid="1" source="a.tsx"/>
 {B_TILESET}
 <layer id="1" name="ground" width="{W}" height="{HT}">
  <data encoding="csv">{csv(ground, W)}</data>
 </layer>
 <layer id="2" name="deco" width="{W}" height="{HT}">
  <data encoding="base64" compression="zlib">{b64(deco, 'zlib')}</data>
 </layer>
 <layer id="3" name="hidden" width="{W}" height="{HT}" visible="0">
  <properties><property name="dg2d.opaque" type="bool" value="true"/></properties>
  <data encoding="csv">{csv(hidden, W)}</data>
 </layer>
 <group id="4" name="g" offsetx="8" offsety="0">
  <layer id="5" name="inner" width="{W}" height="{HT}" offsetx="0" offsety="8">
   <data encoding="base64" compression="gzip">{b64(inner, 'gzip')}</data>
  </layer>
 </group>
 <objectgroup id="6" name="objects"><object id="1" x="4" y="4" width="8" height="8"/></objectgroup>
 <imagelayer id="7" name="sky"><image source="b.png" width="24" height="8"/></imagelayer>
</map>
''')

# The same map as JSON, with the other encodings and an external TSJ set.
A_TSJ = {
    "type": "tileset", "version": "1.8", "tiledversion": "1.8.2", "name": "a",
    "tilewidth": 8, "tileheight": 8, "spacing": 1, "margin": 1, "tilecount": 8, "columns": 4,
    "image": "a.png", "imagewidth": 37, "imageheight": 19,
    "tiles": [
        {"id": 1, "properties": [{"name": "dg2d.solidity", "type": "int", "value": 1}],
         "animation": [{"tileid": 1, "duration": 200}, {"tileid": 2, "duration": 100}]},
        {"id": 4, "animation": [{"tileid": 5, "duration": 100}, {"tileid": 6, "duration": 150}]},
    ],
}
open('a.tsj', 'w').write(json.dumps(A_TSJ, indent=1))

def jlayer(id, name, data, **extra):
    layer = {"id": id, "name": name, "type": "tilelayer", "width": W, "height": HT,
             "x": 0, "y": 0, "opacity": 1, "visible": True}
    layer.update(data)
    layer.update(extra)
    return layer

basic_json = {
    "type": "map", "version": "1.8", "tiledversion": "1.8.2", "orientation": "orthogonal",
    "renderorder": "right-down", "width": W, "height": HT, "tilewidth": 8, "tileheight": 8,
    "infinite": False, "backgroundcolor": "#203040", "nextlayerid": 9, "nextobjectid": 2,
    "properties": [{"name": "dg2d.id", "type": "int", "value": 3}],
    "tilesets": [
        {"firstgid": 1, "source": "a.tsj"},
        {"firstgid": 9, "name": "b", "tilewidth": 8, "tileheight": 8, "tilecount": 3,
         "columns": 3, "image": "b.png", "imagewidth": 24, "imageheight": 8,
         "transparentcolor": "#ff00ff", "margin": 0, "spacing": 0,
         "properties": [{"name": "dg2d.id", "type": "int", "value": 7}]},
    ],
    "layers": [
        jlayer(1, "ground", {"data": ground}),
        jlayer(2, "deco", {"data": b64(deco, 'zstd'), "encoding": "base64", "compression": "zstd"}),
        jlayer(3, "hidden", {"data": b64(hidden), "encoding": "base64"}, visible=False,
               properties=[{"name": "dg2d.opaque", "type": "bool", "value": True}]),
        {"id": 4, "name": "g", "type": "group", "offsetx": 8, "offsety": 0, "opacity": 1,
         "visible": True, "x": 0, "y": 0, "layers": [
             jlayer(5, "inner", {"data": b64(inner, 'gzip'), "encoding": "base64",
                                 "compression": "gzip"}, offsetx=0, offsety=8)]},
        {"id": 6, "name": "objects", "type": "objectgroup", "draworder": "topdown",
         "objects": [], "opacity": 1, "visible": True, "x": 0, "y": 0},
        {"id": 7, "name": "sky", "type": "imagelayer", "image": "b.png", "opacity": 1,
         "visible": True, "x": 0, "y": 0},
    ],
}
open('basic.tmj', 'w').write(json.dumps(basic_json, indent=1))

# An infinite map: chunks of 4 x 4 around the origin, CSV and base64.
def chunk_cells(seed):
    return [0 if (i + seed) % 3 == 0 else 1 + (i * 7 + seed) % 8 for i in range(16)]

open('infinite.tmx', 'w').write(f'''<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="8" height="8" tilewidth="8" tileheight="8" infinite="1" nextlayerid="3" nextobjectid="1">
 <tileset firstgid="1" source="a.tsx"/>
 <layer id="1" name="back" width="8" height="8">
  <data encoding="csv">
   <chunk x="-4" y="-4" width="4" height="4">{csv(chunk_cells(1), 4)}</chunk>
   <chunk x="0" y="0" width="4" height="4">{csv(chunk_cells(2), 4)}</chunk>
  </data>
 </layer>
 <layer id="2" name="front" width="8" height="8">
  <data encoding="base64" compression="zlib">
   <chunk x="4" y="-4" width="4" height="4">{b64([g | (H if g % 2 else 0) for g in chunk_cells(0)], 'zlib')}</chunk>
  </data>
 </layer>
</map>
''')

# Parallax: an exact factor, one kept to thousandths, wrapping by property,
# and diagonal flips (dropped, counted).
par_back = [9 + (x + y) % 3 for y in range(4) for x in range(6)]
par_mid = [0] * 24
par_mid[7] = 1
par_mid[8] = 2 | H
par_mid[9] = 3
par_near = [g if i >= 18 else 0 for i, g in enumerate(ground)]
diag = [0] * 24
diag[0] = 2 | D
diag[1] = 3 | D | H
diag[2] = 4 | D | V
open('parallax.tmj', 'w').write(json.dumps({
    "type": "map", "version": "1.8", "tiledversion": "1.8.2", "orientation": "orthogonal",
    "renderorder": "right-down", "width": 6, "height": 4, "tilewidth": 8, "tileheight": 8,
    "infinite": False, "nextlayerid": 5, "nextobjectid": 1,
    "tilesets": [{"firstgid": 1, "source": "a.tsx"},
                 {"firstgid": 9, "source": "b.tsj"}],
    "layers": [
        jlayer(1, "far", {"data": par_back}, parallaxx=0.5, parallaxy=0.25,
               properties=[{"name": "dg2d.wrap", "type": "bool", "value": True}]),
        jlayer(2, "mid", {"data": par_mid}, parallaxx=0.3333, parallaxy=1),
        jlayer(3, "near", {"data": par_near}),
        jlayer(4, "diag", {"data": diag}, visible=False),
    ]}, indent=1))
open('b.tsj', 'w').write(json.dumps({
    "type": "tileset", "name": "b", "tilewidth": 8, "tileheight": 8, "tilecount": 3,
    "columns": 3, "image": "b.png", "imagewidth": 24, "imageheight": 8,
    "transparentcolor": "#ff00ff", "margin": 0, "spacing": 0}, indent=1))
