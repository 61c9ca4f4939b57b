#!/bin/bash
# Moves a downloaded application bundle into /Applications on macOS. Kept as text only: it is
# never run on Linux. Argument: the verified .app bundle.
APP_PATH="$1"
APP_NAME=$(basename "$APP_PATH")
EXEC_NAME="${APP_NAME%%.*}"
sleep 2

# 删除旧应用
# rm -rf "/Applications/$APP_NAME"

# 移动新应用
mv "$APP_PATH" "/Applications/"

# 赋予执行权限
chmod +x "/Applications/$APP_NAME/Contents/MacOS/$EXEC_NAME"

# 启动应用
open "/Applications/$APP_NAME"

rm -rf "$APP_PATH"
