#!/usr/bin/env bash
# Draws the window's pictures (toolbar buttons, window and tray icons, the About box's two pictures) into this
# folder with ImageMagick and the DejaVu fonts. The PNG files are kept in the repository; run this again only
# to change a picture.
set -euo pipefail
cd "$(dirname "$0")"
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
im() { convert "${@:1:$#-1}" -strip -depth 8 -define png:exclude-chunks=date,time "${@: -1}"; }

# Toolbar, Setup > Merchant Parameters: a form with three filled fields and a check mark.
im -size 16x16 xc:none -fill white -stroke '#3b4a66' -draw 'rectangle 1,1 14,14' \
  -stroke none -fill '#7aa0d8' -draw 'rectangle 3,3 12,4' -draw 'rectangle 3,7 9,8' -draw 'rectangle 3,11 7,12' \
  -stroke '#1e7a32' -strokewidth 1.5 -fill none -draw 'polyline 9,11 11,13 14,8' setup.png

# Toolbar, Help > About: a question mark in a blue disc.
im -size 16x16 xc:none -fill '#2456b4' -draw 'circle 7.5,7.5 7.5,0.5' \
  -fill white -font "$bold" -pointsize 12 -gravity center -annotate +0+0 '?' about.png

# Window icon: a white Q on a rounded blue square.
im -size 32x32 xc:none -fill '#1f4e9c' -draw 'roundrectangle 1,1 30,30 6,6' \
  -fill white -font "$bold" -pointsize 22 -gravity center -annotate +0+0 'Q' frame.png

# Tray icon: a payment card with a Q.
im -size 32x32 xc:none -fill '#1f4e9c' -draw 'roundrectangle 1,5 30,26 4,4' \
  -fill '#f2c230' -draw 'rectangle 4,9 11,15' \
  -fill white -font "$bold" -pointsize 14 -gravity center -annotate +6+3 'Q' tray.png

# About box, the product's banner.
im -size 200x36 gradient:'#1f4e9c'-'#5d8fe0' \
  -fill white -font "$bold" -pointsize 20 -gravity center -annotate +0-1 'KTX Quillon' about-banner.png

# About box, the maker's mark.
im -size 84x24 xc:white -fill '#1f4e9c' -draw 'polygon 2,21 11,3 20,21' \
  -fill '#1f4e9c' -font "$sans" -pointsize 13 -gravity west -annotate +24+0 'Keltrix' about-mark.png
