#!/bin/bash
# Installs a downloaded disk image on macOS. Kept as text only: it is never run on Linux.
# Argument: the verified .dmg file.
set -e  # 一旦有命令失败就终止
DMG="$1"
LOGDIR=$(mktemp -d)
LOGFILE="$LOGDIR/macos_installer_log.txt"
echo "开始安装流程..." > "$LOGFILE"

# 1. 挂载 DMG
echo "挂载镜像: $DMG" >> "$LOGFILE"
MOUNT=$(hdiutil attach "$DMG" | awk '/\/Volumes\// {for(i=1;i<=NF;i++) if ($i ~ /^\/Volumes\//) print substr($0, index($0, $i))}' | head -1)
echo "挂载点: $MOUNT" >> "$LOGFILE"

# 2. 查找 .app
APP=$(find "$MOUNT" -name "*.app" -type d | head -1)
echo "找到 APP: $APP" >> "$LOGFILE"
APPNAME=$(basename "$APP")

if [ -z "$APP" ]; then
    echo "未找到 .app，安装中断" >> "$LOGFILE"
    exit 1
fi

# 3. 删除已有应用
echo "删除旧版本: /Applications/$APPNAME" >> "$LOGFILE"
# rm -rf "/Applications/$APPNAME"

# 4. 拷贝应用
echo "复制到 /Applications..." >> "$LOGFILE"
cp -R "$APP" "/Applications/"



# 6. 启动应用
echo "启动新版本..." >> "$LOGFILE"
APP_PATH="/Applications/$APPNAME"

if [ -d "$APP_PATH" ]; then
    echo "启动应用: $APP_PATH" >> "$LOGFILE"
    sleep 2
    open "$APP_PATH" &>/dev/null &
else
    echo "未找到应用路径，启动失败: $APP_PATH" >> "$LOGFILE"
fi

# 5. 卸载挂载点
echo "卸载挂载点 $MOUNT" >> "$LOGFILE"
hdiutil detach "$MOUNT"
