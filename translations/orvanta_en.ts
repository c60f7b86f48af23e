<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutWindow</name>
    <message>
        <source>关于...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>(基于Orvanta自有音频引擎构建)</source>
        <translation>(built on Orvanta&apos;s own audio engine)</translation>
    </message>
    <message>
        <source>功能:支持目前大部分音频格式</source>
        <translation>Features: plays most of today&apos;s audio formats</translation>
    </message>
    <message>
        <source>可微调播放速度及音调</source>
        <translation>Fine-tunes playback speed and pitch</translation>
    </message>
    <message>
        <source>可切换播放方向(正向/反向播放)</source>
        <translation>Plays forward or backward</translation>
    </message>
    <message>
        <source>15频段均衡器</source>
        <translation>15-band equalizer</translation>
    </message>
    <message>
        <source>可挂载WinampDSP音效插件</source>
        <translation>Hosts Winamp DSP effect plug-ins</translation>
    </message>
    <message>
        <source>可直接挂载VST音效插件</source>
        <translation>Hosts VST effect plug-ins directly</translation>
    </message>
    <message>
        <source>回音、镶边、混响、慢拂移向、</source>
        <translation>Echo, flanger, reverb, phaser,</translation>
    </message>
    <message>
        <source>左右旋转等效果</source>
        <translation>left-right rotation and more</translation>
    </message>
    <message>
        <source>音频引擎版本:</source>
        <translation>Audio engine version:</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>信息</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>音频引擎版本:%1</source>
        <translation>Audio engine version: %1</translation>
    </message>
    <message>
        <source>Orvanta音频引擎 %1,建立在以下程序库之上:</source>
        <translation>Orvanta audio engine %1, built on these libraries:</translation>
    </message>
    <message>
        <source>关于 Orvanta</source>
        <translation>About Orvanta</translation>
    </message>
</context>
<context>
    <name>BufferWindow</name>
    <message>
        <source>其他配置设置</source>
        <translation>Other Settings</translation>
    </message>
    <message>
        <source>缓冲调整(注意:此设置仅在播放下一首歌时生效)</source>
        <translation>Buffer size (takes effect from the next track)</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>DspPage</name>
    <message>
        <source>请选择有Dsp*.dll的目录</source>
        <translation>Choose the folder that holds the DSP plug-ins</translation>
    </message>
    <message>
        <source>音效插件没有响应,已被停用。
它在本次运行中不会再被调用。</source>
        <translation>The DSP plug-in stopped responding and was switched off.
It will not be called again while the program runs.</translation>
    </message>
    <message>
        <source>音效插件</source>
        <translation>DSP Plug-ins</translation>
    </message>
    <message>
        <source>无法加载音效插件: %1</source>
        <translation>Cannot load the DSP plug-in: %1</translation>
    </message>
</context>
<context>
    <name>DspSettings</name>
    <message>
        <source>立体声扩展</source>
        <translation>Stereo Widener</translation>
    </message>
    <message>
        <source>宽度</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>柔和峰值限制器</source>
        <translation>Soft Peak Limiter</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>Ceiling</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Orvanta DSP 效果 v1.0</source>
        <translation>Orvanta DSP Effects v1.0</translation>
    </message>
    <message>
        <source>Orvanta 立体声扩展</source>
        <translation>Orvanta Stereo Widener</translation>
    </message>
    <message>
        <source>Orvanta 柔和峰值限制器</source>
        <translation>Orvanta Soft Peak Limiter</translation>
    </message>
</context>
<context>
    <name>EffectManager</name>
    <message>
        <source>干声</source>
        <translation>Dry</translation>
    </message>
    <message>
        <source>湿声</source>
        <translation>Wet</translation>
    </message>
    <message>
        <source>回馈</source>
        <translation>Feedb.</translation>
    </message>
    <message>
        <source>速率</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>范围</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>频率</source>
        <translation>Freq.</translation>
    </message>
    <message>
        <source>效果管理器</source>
        <translation>Effect Manager</translation>
    </message>
    <message>
        <source>均衡器</source>
        <translation>Equalizer</translation>
    </message>
    <message>
        <source>音效插件</source>
        <translation>DSP Plug-ins</translation>
    </message>
    <message>
        <source>其他效果</source>
        <translation>Other Effects</translation>
    </message>
    <message>
        <source>摱佛移相</source>
        <translation>Phaser</translation>
    </message>
    <message>
        <source>启用</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>winamp2 DSP音效插件</source>
        <translation>Winamp 2 DSP effect plug-ins</translation>
    </message>
    <message>
        <source>目录</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>插件描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>清空插件列表</source>
        <translation>Clear Plug-in List</translation>
    </message>
    <message>
        <source>插件模块:</source>
        <translation>Module:</translation>
    </message>
    <message>
        <source>开关</source>
        <translation>On</translation>
    </message>
    <message>
        <source>配置插件</source>
        <translation>Configure</translation>
    </message>
    <message>
        <source>启动插件</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>关闭插件</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>效果</source>
        <translation>Effects</translation>
    </message>
    <message>
        <source>混响</source>
        <translation>Reverb</translation>
    </message>
    <message>
        <source>回音</source>
        <translation>Echo</translation>
    </message>
    <message>
        <source>高级回音</source>
        <translation>Advanced echo</translation>
    </message>
    <message>
        <source>镶边</source>
        <translation>Flanger</translation>
    </message>
    <message>
        <source>左右旋转</source>
        <translation>L-R rotation</translation>
    </message>
    <message>
        <source>变速/变调</source>
        <translation>Tempo / Pitch</translation>
    </message>
    <message>
        <source>变速</source>
        <translation>Tempo</translation>
    </message>
    <message>
        <source>变调</source>
        <translation>Pitch</translation>
    </message>
    <message>
        <source>VST插件效果器</source>
        <translation>VST Effect...</translation>
    </message>
</context>
<context>
    <name>FileDialogs</name>
    <message>
        <source>所支持的音频文件</source>
        <translation>Supported audio files</translation>
    </message>
    <message>
        <source>所有文件</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>Wave音频文件</source>
        <translation>WAVE audio files</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>效果管理器</source>
        <translation>Effect manager</translation>
    </message>
    <message>
        <source>显示菜单</source>
        <translation>Show the menu</translation>
    </message>
    <message>
        <source>显示播放列表</source>
        <translation>Show the playlist</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>上一曲</source>
        <translation>Prev</translation>
    </message>
    <message>
        <source>下一曲</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>恢复为默认的播放速度</source>
        <translation>Back to normal speed</translation>
    </message>
    <message>
        <source>采样率: Hz</source>
        <translation>Rate: Hz</translation>
    </message>
    <message>
        <source>声道:</source>
        <translation>Channels:</translation>
    </message>
    <message>
        <source>左:-00dB</source>
        <translation>L:-00dB</translation>
    </message>
    <message>
        <source>右:-00dB</source>
        <translation>R:-00dB</translation>
    </message>
    <message>
        <source>快速打开音频文件...</source>
        <translation>Open Audio File...</translation>
    </message>
    <message>
        <source>打开网络文件</source>
        <translation>Open URL...</translation>
    </message>
    <message>
        <source>播放控制</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>正/反播放进程</source>
        <translation>Play Backward</translation>
    </message>
    <message>
        <source>音量控制</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>增加</source>
        <translation>Louder</translation>
    </message>
    <message>
        <source>减小</source>
        <translation>Quieter</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>播放模式</source>
        <translation>Play Mode</translation>
    </message>
    <message>
        <source>单曲循环播放</source>
        <translation>Repeat Track</translation>
    </message>
    <message>
        <source>播放列表循环播放</source>
        <translation>Repeat Playlist</translation>
    </message>
    <message>
        <source>恢复正常的播放速度</source>
        <translation>Normal Speed</translation>
    </message>
    <message>
        <source>播放列表</source>
        <translation>Playlist</translation>
    </message>
    <message>
        <source>效果</source>
        <translation>Effects</translation>
    </message>
    <message>
        <source>加载VST效果</source>
        <translation>VST Effect</translation>
    </message>
    <message>
        <source>其他配置选项</source>
        <translation>Other Settings</translation>
    </message>
    <message>
        <source>总在最前面</source>
        <translation>Always on Top</translation>
    </message>
    <message>
        <source>关于...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>关闭媒体</source>
        <translation>Close Track</translation>
    </message>
    <message>
        <source>另存为WAVE文件...</source>
        <translation>Save as WAVE File...</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>采样率:%1Hz</source>
        <translation>Rate: %1 Hz</translation>
    </message>
    <message>
        <source>声道:单声道</source>
        <translation>Channels: mono</translation>
    </message>
    <message>
        <source>声道:立体声</source>
        <translation>Channels: stereo</translation>
    </message>
    <message>
        <source>声道:多声道</source>
        <translation>Channels: multi</translation>
    </message>
    <message>
        <source>左:</source>
        <translation>L:</translation>
    </message>
    <message>
        <source>右:</source>
        <translation>R:</translation>
    </message>
    <message>
        <source>打开音频文件</source>
        <translation>Open Audio File</translation>
    </message>
    <message>
        <source>导出听到的声音...</source>
        <translation>Export What You Hear...</translation>
    </message>
    <message>
        <source>后退 5 秒</source>
        <translation>Back 5 seconds</translation>
    </message>
    <message>
        <source>前进 5 秒</source>
        <translation>Forward 5 seconds</translation>
    </message>
    <message>
        <source>练习</source>
        <translation>Practice</translation>
    </message>
    <message>
        <source>设置循环起点 A</source>
        <translation>Set loop start A</translation>
    </message>
    <message>
        <source>设置循环终点 B</source>
        <translation>Set loop end B</translation>
    </message>
    <message>
        <source>清除 A-B 循环</source>
        <translation>Clear A-B loop</translation>
    </message>
    <message>
        <source>节拍减慢 5%</source>
        <translation>Tempo -5%</translation>
    </message>
    <message>
        <source>节拍加快 5%</source>
        <translation>Tempo +5%</translation>
    </message>
    <message>
        <source>音调降低半音</source>
        <translation>Pitch down a semitone</translation>
    </message>
    <message>
        <source>音调升高半音</source>
        <translation>Pitch up a semitone</translation>
    </message>
    <message>
        <source>恢复节拍和音调</source>
        <translation>Reset tempo and pitch</translation>
    </message>
    <message>
        <source>练习窗口...</source>
        <translation>Practice window...</translation>
    </message>
</context>
<context>
    <name>OpenUrlWindow</name>
    <message>
        <source>打开URL地址</source>
        <translation>Open URL</translation>
    </message>
    <message>
        <source>请粘贴或输入URL歌曲地址,播放器会打开它</source>
        <translation>Paste or type the address of a song to play it</translation>
    </message>
    <message>
        <source>例如 http://music.example.com/songs/demo.mp3</source>
        <translation>for example http://music.example.com/songs/demo.mp3</translation>
    </message>
    <message>
        <source>仅支持http和Ftp协议</source>
        <translation>HTTP and FTP only</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
</context>
<context>
    <name>Player</name>
    <message>
        <source>网络在线</source>
        <translation>Online stream</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>文件不存在或无法读取</source>
        <translation>the file is missing or cannot be read</translation>
    </message>
    <message>
        <source>不支持的文件格式</source>
        <translation>unsupported file format</translation>
    </message>
    <message>
        <source>不支持的采样率或声道数</source>
        <translation>unsupported sample rate or channel count</translation>
    </message>
    <message>
        <source>网络地址无法连接或没有数据</source>
        <translation>the address cannot be reached or sent nothing</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>无法打开: %1 (%2)</source>
        <translation>Cannot open: %1 (%2)</translation>
    </message>
    <message>
        <source>正在连接: %1 ...</source>
        <translation>Connecting: %1 ...</translation>
    </message>
</context>
<context>
    <name>PlaylistWindow</name>
    <message>
        <source>播放列表</source>
        <translation>Playlist</translation>
    </message>
    <message>
        <source>添加音频文件</source>
        <translation>Add audio files</translation>
    </message>
    <message>
        <source>删除列表里的一个条目</source>
        <translation>Remove an entry from the list</translation>
    </message>
    <message>
        <source>添加文件....</source>
        <translation>Add Files...</translation>
    </message>
    <message>
        <source>播放选中的文件</source>
        <translation>Play Selected File</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>删除选中</source>
        <translation>Remove Selected</translation>
    </message>
    <message>
        <source>删除全部</source>
        <translation>Remove All</translation>
    </message>
    <message>
        <source>立即保存当前播放列表状态</source>
        <translation>Save Playlist Now</translation>
    </message>
    <message>
        <source>出错了</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>选择需要添加的文件,可多选</source>
        <translation>Choose the files to add</translation>
    </message>
    <message>
        <source>文件名里含有换行符,不能加入播放列表:
%1</source>
        <translation>The file name contains a line break and cannot be added to the playlist:
%1</translation>
    </message>
</context>
<context>
    <name>Program</name>
    <message>
        <source>出错啦!!!!!</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>BASS.Dll版本不合适,退出</source>
        <translation>The audio engine has the wrong version. Quitting.</translation>
    </message>
    <message>
        <source>Bfxs.dll版本不合适,退出</source>
        <translation>The effects library has the wrong version. Quitting.</translation>
    </message>
    <message>
        <source>初始化失败,退出</source>
        <translation>The sound output could not be started. Quitting.</translation>
    </message>
    <message>
        <source>您的DirectX 版本过低<byte value="xd"/>
以下功能可能无法使用:<byte value="xd"/>
均衡器<byte value="xd"/>
混响<byte value="xd"/>
高级回音<byte value="xd"/>
慢拂移向<byte value="xd"/>
<byte value="xd"/>
请安装DirectX 8 及以上版本!!!</source>
        <translation>Your DirectX version is too old.
These features may not work:
equalizer
reverb
advanced echo
phaser

Please install DirectX 8 or later.</translation>
    </message>
    <message>
        <source>上次启动没有完成,这次没有恢复VST插件,也没有列出音效插件。
设置保持不变,下次启动时会照常恢复。</source>
        <translation>The last start did not finish, so this one did not restore the VST plug-in or list the DSP plug-ins.
The settings are unchanged; the next start restores them as usual.</translation>
    </message>
</context>
<context>
    <name>RenderWindow</name>
    <message>
        <source>WAVE音频文件(*.wav);;FLAC无损音频(*.flac);;Ogg Vorbis(*.ogg);;Opus(*.opus);;MP3(*.mp3)</source>
        <translation>WAVE audio (*.wav);;FLAC lossless audio (*.flac);;Ogg Vorbis (*.ogg);;Opus (*.opus);;MP3 (*.mp3)</translation>
    </message>
    <message>
        <source>导出听到的声音</source>
        <translation>Export What You Hear</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>出错啦!</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>正在导出,请等导出结束(或取消它)后再导出!</source>
        <translation>An export is running. Please wait until it has finished (or cancel it) before exporting again.</translation>
    </message>
    <message>
        <source>请先打开一个音频文件!</source>
        <translation>Please open an audio file first.</translation>
    </message>
    <message>
        <source>网络电台没有长度,无法导出!</source>
        <translation>An internet radio stream has no length and cannot be exported.</translation>
    </message>
    <message>
        <source>正在导出: 0%</source>
        <translation>Exporting: 0%</translation>
    </message>
    <message>
        <source>正在导出: %1%</source>
        <translation>Exporting: %1%</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>导出完成!</source>
        <translation>Export finished.</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>导出失败!</source>
        <translation>Export failed.</translation>
    </message>
    <message>
        <source>导出失败!
%1</source>
        <translation>Export failed.
%1</translation>
    </message>
    <message>
        <source>导出整首,还是只导出 A-B 循环段?</source>
        <translation>Export the whole track, or only the A-B loop?</translation>
    </message>
    <message>
        <source>A-B 循环段</source>
        <translation>A-B loop</translation>
    </message>
    <message>
        <source>整首</source>
        <translation>Whole track</translation>
    </message>
</context>
<context>
    <name>SongMemory</name>
    <message>
        <source>播放记忆数据库已损坏，已另存为 %1，并新建了一个。</source>
        <translation>The song memory database was damaged. It has been saved as %1 and a new one has been started.</translation>
    </message>
    <message>
        <source>播放记忆数据库已损坏，已另存为 %1，但无法新建，本次运行不会记住播放设置。</source>
        <translation>The song memory database was damaged. It has been saved as %1, but a new one could not be made, so this session will not remember playback settings.</translation>
    </message>
</context>
<context>
    <name>VstError</name>
    <message>
        <source>不是一个有效的VST插件!</source>
        <translation>Not a valid VST plug-in!</translation>
    </message>
    <message>
        <source>VST插件加载错误!</source>
        <translation>The VST plug-in could not be loaded!</translation>
    </message>
    <message>
        <source>预置文件已损坏!</source>
        <translation>The preset file is damaged!</translation>
    </message>
    <message>
        <source>这是一个乐器插件, 没有音频输入, 不能作为音效使用!</source>
        <translation>This is an instrument plug-in: it has no audio input and cannot be used as an effect!</translation>
    </message>
    <message>
        <source>这是32位的VST插件, 本程序只能加载64位的VST插件!</source>
        <translation>This is a 32-bit VST plug-in; only 64-bit VST plug-ins can be loaded!</translation>
    </message>
    <message>
        <source>找不到Wine (wine64), 无法加载Windows的VST插件!</source>
        <translation>Wine (wine64) was not found: Windows VST plug-ins cannot be loaded!</translation>
    </message>
    <message>
        <source>找不到插件进程程序 orvanta-plugin-host!</source>
        <translation>The plug-in host program orvanta-plugin-host was not found!</translation>
    </message>
    <message>
        <source>插件进程没有响应, VST音效已关闭。</source>
        <translation>The plug-in&apos;s process stopped answering; the VST effect is off.</translation>
    </message>
    <message>
        <source>插件进程已意外退出, VST音效已关闭。</source>
        <translation>The plug-in&apos;s process ended unexpectedly; the VST effect is off.</translation>
    </message>
</context>
<context>
    <name>VstWindow</name>
    <message>
        <source>VST插件</source>
        <translation>VST Plug-in</translation>
    </message>
    <message>
        <source>加载VST插件..</source>
        <translation>Load VST Plug-in...</translation>
    </message>
    <message>
        <source>关闭VST插件</source>
        <translation>Close VST Plug-in</translation>
    </message>
    <message>
        <source>启用</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>效果预置</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>加载VST插件</source>
        <translation>Load VST Plug-in</translation>
    </message>
    <message>
        <source>载入预置...</source>
        <translation>Load Preset...</translation>
    </message>
    <message>
        <source>保存预置...</source>
        <translation>Save Preset...</translation>
    </message>
    <message>
        <source>程序预置(*.fxp)</source>
        <translation>Program preset (*.fxp)</translation>
    </message>
    <message>
        <source>预置库(*.fxb)</source>
        <translation>Preset bank (*.fxb)</translation>
    </message>
    <message>
        <source>保存预置</source>
        <translation>Save Preset</translation>
    </message>
    <message>
        <source>载入预置</source>
        <translation>Load Preset</translation>
    </message>
    <message>
        <source>VST预置(*.fxp *.fxb);;所有文件(*.*)</source>
        <translation>VST presets (*.fxp *.fxb);;All files (*.*)</translation>
    </message>
    <message>
        <source>VST音效插件(*.so *.dll);;所有文件(*.*)</source>
        <translation>VST effect plug-ins (*.so *.dll);;All files (*.*)</translation>
    </message>
    <message>
        <source>在独立进程中运行插件</source>
        <translation>Run plug-ins in a process of their own</translation>
    </message>
    <message>
        <source>重新加载插件</source>
        <translation>Reload the plug-in</translation>
    </message>
    <message>
        <source>正在准备运行Windows插件的Wine环境, 第一次需要十几秒, 请稍候...</source>
        <translation>Preparing Wine for Windows plug-ins; the first time takes some seconds, please wait...</translation>
    </message>
    <message>
        <source>可用菜单中的&quot;重新加载插件&quot;恢复。</source>
        <translation>Use &quot;Reload the plug-in&quot; in the menu to bring it back.</translation>
    </message>
    <message>
        <source>插件的编辑器无法放入本窗口, 已在单独的窗口中显示。</source>
        <translation>The plug-in&apos;s editor could not be placed in this window; it is shown in a window of its own.</translation>
    </message>
</context>
<context>
    <name>WaveExport</name>
    <message>
        <source>中断</source>
        <translation>Abort</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>正在转换:%1%</source>
        <translation>Converting: %1%</translation>
    </message>
    <message>
        <source>正在完成...</source>
        <translation>Finishing...</translation>
    </message>
    <message>
        <source>磁盘已满或文件超出了允许的大小</source>
        <translation>The disk is full or the file is larger than allowed</translation>
    </message>
    <message>
        <source>没有写入这个位置的权限</source>
        <translation>No permission to write here</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>The folder does not exist</translation>
    </message>
    <message>
        <source>这个名字是一个文件夹</source>
        <translation>That name belongs to a folder</translation>
    </message>
    <message>
        <source>写入文件失败</source>
        <translation>Writing the file failed</translation>
    </message>
    <message>
        <source>转换WAV文件</source>
        <translation>Convert to WAV</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>另存为Wave文件</source>
        <translation>Save as WAVE File</translation>
    </message>
    <message>
        <source>出错啦!</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>正在保存WAVE文件,请等保存结束(或中断它)后再播放!</source>
        <translation>A WAVE file is being saved. Please wait until it is finished (or abort it) before playing.</translation>
    </message>
    <message>
        <source>正在保存WAVE文件,请等它结束!</source>
        <translation>A WAVE file is being saved. Please wait until it is finished.</translation>
    </message>
    <message>
        <source>请打开一个文件!</source>
        <translation>Please open a file first.</translation>
    </message>
    <message>
        <source>请停止播放再保存!</source>
        <translation>Please stop playback before saving.</translation>
    </message>
    <message>
        <source>这是一个没有长度的网络流(如网络电台),无法保存为WAVE文件!</source>
        <translation>This is a network stream without a length (such as internet radio); it cannot be saved as a WAVE file.</translation>
    </message>
    <message>
        <source>转换完成!</source>
        <translation>Conversion complete.</translation>
    </message>
    <message>
        <source>转换失败!</source>
        <translation>Conversion failed.</translation>
    </message>
    <message>
        <source>无法打开要转换的文件:
%1
没有写入任何文件。</source>
        <translation>Cannot open the file to convert:
%1
No file was written.</translation>
    </message>
    <message>
        <source>这是一个没有长度的网络流,无法保存为WAVE文件:
%1</source>
        <translation>This network stream has no length and cannot be saved as a WAVE file:
%1</translation>
    </message>
    <message>
        <source>读取音频数据时出错,没能读到曲子的结尾:
%1
不完整的文件已删除:
%2</source>
        <translation>Reading the audio failed before the end of the track:
%1
The incomplete file was deleted:
%2</translation>
    </message>
    <message>
        <source>无法写入WAVE文件:
%1
%2
不完整的文件已删除。</source>
        <translation>Cannot write the WAVE file:
%1
%2
The incomplete file was deleted.</translation>
    </message>
</context>
<context>
    <name>orvanta::practice::PracticeWindow</name>
    <message>
        <source>练习</source>
        <translation>Practice</translation>
    </message>
    <message>
        <source>A-B 循环</source>
        <translation>A-B loop</translation>
    </message>
    <message>
        <source>设置 A</source>
        <translation>Set A</translation>
    </message>
    <message>
        <source>设置 B</source>
        <translation>Set B</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>速度练习</source>
        <translation>Speed trainer</translation>
    </message>
    <message>
        <source> 遍</source>
        <translation> passes</translation>
    </message>
    <message>
        <source>起始速度</source>
        <translation>Start speed</translation>
    </message>
    <message>
        <source>目标速度</source>
        <translation>Target speed</translation>
    </message>
    <message>
        <source>每次提高</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>每练</source>
        <translation>Every</translation>
    </message>
    <message>
        <source>音调微调</source>
        <translation>Fine pitch</translation>
    </message>
    <message>
        <source> 音分</source>
        <translation> cents</translation>
    </message>
    <message>
        <source>微调</source>
        <translation>Fine</translation>
    </message>
    <message>
        <source>标准音 A4</source>
        <translation>Reference A4</translation>
    </message>
    <message>
        <source>记住本曲的速度和音调</source>
        <translation>Remember this song&apos;s tempo and pitch</translation>
    </message>
    <message>
        <source>从上次位置继续</source>
        <translation>Resume where I left off</translation>
    </message>
    <message>
        <source>按 L 设置 A 点</source>
        <translation>Press L to set A</translation>
    </message>
    <message>
        <source>按 L 设置 B 点</source>
        <translation>Press L to set B</translation>
    </message>
    <message>
        <source>已循环 %1 遍</source>
        <translation>%1 passes</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>已达到目标速度 %1%</source>
        <translation>Target speed %1% reached</translation>
    </message>
    <message>
        <source>当前速度 %1%</source>
        <translation>Speed now %1%</translation>
    </message>
    <message>
        <source>先设置 A-B 循环</source>
        <translation>Set an A-B loop first</translation>
    </message>
</context>
</TS>
