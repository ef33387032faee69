# Draws the marker strip's marker image (42 x 58 pixels, shown at 21 x 29 points) into resources/images/.
# Run once after a change to the artwork: python3 scripts/artwork/make-marker-artwork.py resources/images
import math, struct, sys, zlib
W,H=42,58
# pin: rounded box 2..40 x 2..40, then a point down to (21,56)
def inside_body(x,y):
    # rounded rect 2..40, 2..42 radius 7
    x0,y0,x1,y1,r=2,2,40,41,7
    if x<x0 or x>x1 or y<y0 or y>y1: return False
    cx=min(max(x,x0+r),x1-r); cy=min(max(y,y0+r),y1-r)
    if y>y1-r: cy=y  # bottom corners square (triangle covers)
    return (x-cx)**2+(y-cy)**2<=r*r
def inside_tip(x,y):
    # triangle (3,36)-(39,36)-(21,56)
    if y<36 or y>56: return False
    half=18*(56-y)/20.0
    return abs(x-21)<=half
def inside(x,y): return inside_body(x,y) or inside_tip(x,y)
def shrink_inside(x,y,d):
    return all(inside(x+dx,y+dy) for dx,dy in ((d,0),(-d,0),(0,d),(0,-d),(d*.7,d*.7),(-d*.7,d*.7),(d*.7,-d*.7),(-d*.7,-d*.7)))
S=4
rows=[]
for py in range(H):
    row=bytearray([0])
    for px in range(W):
        acc=[0,0,0,0]
        for sy in range(S):
            for sx in range(S):
                x=px+(sx+.5)/S; y=py+(sy+.5)/S
                if not inside(x,y): continue
                if shrink_inside(x,y,2.0):
                    t=y/H
                    c=(int(230-40*t),int(84-30*t),int(40-15*t))
                    if y<17 and shrink_inside(x,y,3.5): c=tuple(min(255,int(v+0.35*(255-v))) for v in c)
                else:
                    c=(120,36,14)
                acc[0]+=c[0];acc[1]+=c[1];acc[2]+=c[2];acc[3]+=255
        n=S*S
        a=acc[3]//n
        if acc[3]:
            k=acc[3]//255
            row+=bytes([acc[0]//k,acc[1]//k,acc[2]//k,a])
        else: row+=bytes([0,0,0,0])
    rows.append(bytes(row))
raw=b''.join(rows)
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
png=b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',W,H,8,6,0,0,0))+chunk(b'IDAT',zlib.compress(raw,9))+chunk(b'IEND',b'')
open(sys.argv[1] + '/video_marker.png', 'wb').write(png)
