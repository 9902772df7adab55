<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="zh_CN">
<context>
    <name>AudioController</name>
    <message>
        <location filename="../../ui/app/AudioController.qml" line="373"/>
        <source>直播</source>
        <translation>配信</translation>
    </message>
    <message>
        <location filename="../../ui/app/AudioController.qml" line="374"/>
        <source>监听</source>
        <translation>モニター</translation>
    </message>
</context>
<context>
    <name>AutoGainWindow</name>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="30"/>
        <source>自动增益</source>
        <translation>オートゲイン</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="160"/>
        <source>使用正常的音量讲话
倒计时 </source>
        <translation>普段の音量で話してください
カウントダウン </translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="183"/>
        <source>设置成功
增益为 %1</source>
        <translation>設定完了
ゲイン：%1</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="202"/>
        <source>取消</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="213"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CustomComAppBox</name>
    <message>
        <location filename="../../ui/MediaControls/CustomComAppBox.qml" line="23"/>
        <source>系统浏览器</source>
        <translation>システムブラウザー</translation>
    </message>
</context>
<context>
    <name>CustomerWindow</name>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="19"/>
        <source>客服</source>
        <translation>サポート</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="101"/>
        <source>联系我们</source>
        <translation>お問い合わせ</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="102"/>
        <source>周一到周日：9:00-12:00，13:00-18:00 (GMT+8)</source>
        <translation>月曜日～日曜日：9:00-12:00、13:00-18:00 (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="104"/>
        <source>电话</source>
        <translation>電話</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="106"/>
        <source>企业微信（请扫码添加客服）</source>
        <translation>WeCom（QRコードをスキャンしてサポートを追加）</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="114"/>
        <source>邮箱</source>
        <translation>メール</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="127"/>
        <source>Support</source>
        <translation>サポート</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="128"/>
        <source>Mon to Sun.9:00-12:00,13:00-18:30 (GMT+8)</source>
        <translation>月曜日～日曜日：9:00-12:00、13:00-18:30 (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="137"/>
        <source>Online Support</source>
        <translation>オンラインサポート</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="146"/>
        <source>WhatsApp</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="148"/>
        <source>Email</source>
        <translation>メール</translation>
    </message>
</context>
<context>
    <name>DeviceSettings</name>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>话筒</source>
        <translation>マイク</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>监听</source>
        <translation>モニター</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>通用</source>
        <translation>一般</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>灯光</source>
        <translation>ライティング</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="113"/>
        <source>新版本</source>
        <translation>新しいバージョン</translation>
    </message>
</context>
<context>
    <name>DriverSupervisor</name>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="202"/>
        <source>Virtual audio devices are off</source>
        <translation>仮想オーディオデバイスがオフになりました</translation>
    </message>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="203"/>
        <source>The virtual driver failed repeatedly, so FENRO Output and FENRO Stream Mix are gone. Quit VEXO Velmora and start it again to turn them back on.</source>
        <translation>仮想ドライバーが繰り返し失敗したため、FENRO Output と FENRO Stream Mix は使用できなくなりました。VEXO Velmora を終了して再起動すると元に戻ります。</translation>
    </message>
</context>
<context>
    <name>EqualizerWindow</name>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="12"/>
        <location filename="../../ui/app/EqualizerWindow.qml" line="248"/>
        <source>均衡器</source>
        <translation>イコライザー</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="78"/>
        <source>原声</source>
        <translation>原音</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="79"/>
        <source>人声增强</source>
        <translation>ボーカルブースト</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="80"/>
        <source>低切75Hz</source>
        <translation>ローカット 75Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="81"/>
        <source>低切150Hz</source>
        <translation>ローカット 150Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="82"/>
        <source>自定义</source>
        <translation>カスタム</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="83"/>
        <source>平坦</source>
        <translation>フラット</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="84"/>
        <source>中频增强</source>
        <translation>中音域ブースト</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="85"/>
        <source>低中频增强</source>
        <translation>中低音域ブースト</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="249"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>周波数ごとに音色を調整して、声をよりクリアで個性的にします。</translation>
    </message>
</context>
<context>
    <name>GeneralTab</name>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="376"/>
        <location filename="../../ui/app/GeneralTab.qml" line="426"/>
        <source>热键</source>
        <translation>ホットキー</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="394"/>
        <source>旋钮按键</source>
        <translation>ノブボタン</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="396"/>
        <source>当VEXO Velmora 在后台运行时，双击旋钮可执行自定义功能。</source>
        <translation>VEXO Velmora がバックグラウンドで実行中のとき、ノブを2回押すとカスタム機能を実行できます。</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="406"/>
        <source>App</source>
        <translation>アプリ</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="415"/>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="419"/>
        <source>请输入URL</source>
        <translation>URLを入力してください</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="431"/>
        <source>请输入键位</source>
        <translation>キーを入力してください</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="439"/>
        <source>系统截图</source>
        <translation>スクリーンショット</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="444"/>
        <source>系统录屏</source>
        <translation>画面録画</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="459"/>
        <source>通用</source>
        <translation>一般</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="501"/>
        <source>当前已是最新版本</source>
        <translation>は最新バージョンです</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="502"/>
        <source>有固件可升级</source>
        <translation>ファームウェアのアップデートがあります</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="503"/>
        <source>固件更新检查失败，请检查网络后重试</source>
        <translation>ファームウェアのアップデートを確認できませんでした。ネットワーク環境を確認して、もう一度お試しください</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>立即更新</source>
        <translation>今すぐ更新</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>检查更新</source>
        <translation>アップデートを確認</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="532"/>
        <source>重试</source>
        <translation>再試行</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="553"/>
        <source>采样率</source>
        <translation>サンプルレート</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="588"/>
        <source>指示灯</source>
        <translation>インジケーター</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="623"/>
        <source>恢复出厂</source>
        <translation>出荷時設定に戻す</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>正在检测更新</source>
        <translation>アップデートを確認しています</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>设备不支持 %1 kHz，当前为 %2 kHz</source>
        <translation>このデバイスは %1 kHz に対応していません。現在は %2 kHz です</translation>
    </message>
</context>
<context>
    <name>InstanceNotAnswering</name>
    <message>
        <location filename="../../ui/app/InstanceNotAnswering.qml" line="30"/>
        <source>另一个 VEXO Velmora 实例正在运行但没有响应。请结束它后再启动。</source>
        <translation>VEXO Velmora の別のインスタンスが実行中ですが、応答していません。終了してから再度起動してください。</translation>
    </message>
    <message>
        <location filename="../../ui/app/InstanceNotAnswering.qml" line="34"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>LightingSub1</name>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="19"/>
        <source>单色</source>
        <translation>単色</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="19"/>
        <source>幻彩</source>
        <translation>グラデーション</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="82"/>
        <source>颜色</source>
        <translation>カラー</translation>
    </message>
</context>
<context>
    <name>LightingSub2</name>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>单色</source>
        <translation>単色</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>循环</source>
        <translation>ループ</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="58"/>
        <source>颜色</source>
        <translation>カラー</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="113"/>
        <source>循环顺序</source>
        <translation>ループ順序</translation>
    </message>
</context>
<context>
    <name>LightingSub3</name>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="56"/>
        <source>颜色</source>
        <translation>カラー</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="79"/>
        <source>方向</source>
        <translation>方向</translation>
    </message>
</context>
<context>
    <name>LightingTab</name>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>静态</source>
        <translation>点灯</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>呼吸</source>
        <translation>呼吸</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>波浪</source>
        <translation>ウェーブ</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>关闭</source>
        <translation>オフ</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="221"/>
        <source>背景</source>
        <translation>バックグラウンド</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="224"/>
        <source>声卡接电时显示背景灯光</source>
        <translation>サウンドカードの通電中はバックグラウンドライトを点灯します</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="228"/>
        <source>效果</source>
        <translation>エフェクト</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="283"/>
        <source>输入</source>
        <translation>入力</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="286"/>
        <source>话筒输入时，根据音量大小动态显示</source>
        <translation>マイク入力の音量に合わせてダイナミックに点灯します</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="291"/>
        <source>颜色</source>
        <translation>カラー</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="309"/>
        <source>方向</source>
        <translation>方向</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="322"/>
        <source>指示灯</source>
        <translation>インジケーター</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="329"/>
        <source>麦克风增益</source>
        <translation>マイクゲイン</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="342"/>
        <source>监听音量</source>
        <translation>モニター音量</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="351"/>
        <source>麦克风/电脑音量监听比</source>
        <translation>マイク/PC モニターバランス</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="360"/>
        <source>静音</source>
        <translation>ミュート</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="373"/>
        <source>其他</source>
        <translation>その他</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="380"/>
        <source>亮度</source>
        <translation>明るさ</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="402"/>
        <source>关闭灯光</source>
        <translation>ライトをオフ</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="420"/>
        <source>关闭显示屏时自动关灯</source>
        <translation>ディスプレイがオフになったらライトを自動で消灯</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="443"/>
        <source>关闭RGB灯</source>
        <translation>RGBライトをオフ</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <location filename="../../ui/app/Main.qml" line="14"/>
        <source>VEXO Velmora</source>
        <translation>VEXO Velmora</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="178"/>
        <source>帮助</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="189"/>
        <source>客服</source>
        <translation>サポート</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="200"/>
        <source>设置</source>
        <translation>設定</translation>
    </message>
</context>
<context>
    <name>MainSettings</name>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="212"/>
        <source>输出</source>
        <translation>出力</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="249"/>
        <source>输入</source>
        <translation>入力</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="286"/>
        <source>麦克风无法交给虚拟声卡，直播和监听中听不到麦克风</source>
        <translation>マイクを仮想サウンドカードに渡せません。配信とモニターでマイクが聞こえません</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="8"/>
        <source>有新版本可升级,是否重启并升级软件?</source>
        <translation>新しいバージョンがあります。再起動してアップデートしますか？</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="9"/>
        <source>立即升级</source>
        <translation>今すぐ更新</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="10"/>
        <source>取消</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>MessageDialogMgr</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="67"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="338"/>
        <source>立即升级</source>
        <translation>今すぐ更新</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="68"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="339"/>
        <source>取消</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="181"/>
        <source>有新版本可升级，是否重启并升级软件？</source>
        <translation>新しいバージョンがあります。再起動してアップデートしますか？</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="276"/>
        <source>VEXO Rovent K7 有新固件可升级，是否升级设备？</source>
        <translation>VEXO Rovent K7 の新しいファームウェアがあります。デバイスをアップデートしますか？</translation>
    </message>
</context>
<context>
    <name>MicrophoneTab</name>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="118"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="436"/>
        <source>原声</source>
        <translation>原音</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="119"/>
        <source>人声增强</source>
        <translation>ボーカルブースト</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="120"/>
        <source>低切75Hz</source>
        <translation>ローカット 75Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="121"/>
        <source>低切150Hz</source>
        <translation>ローカット 150Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="122"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="440"/>
        <source>自定义</source>
        <translation>カスタム</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="123"/>
        <source>平坦</source>
        <translation>フラット</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="124"/>
        <source>中频增强</source>
        <translation>中音域ブースト</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="125"/>
        <source>低中频增强</source>
        <translation>中低音域ブースト</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="133"/>
        <source>关闭</source>
        <translation>オフ</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>XLR输入</source>
        <translation>XLR入力</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>话筒</source>
        <translation>マイク</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="287"/>
        <source>增益</source>
        <translation>ゲイン</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>提高增益，避免声音过小。</source>
        <translation>ゲインを上げて、音量不足を防ぎます。</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>降低增益，避免声音失真。</source>
        <translation>ゲインを下げて、音割れを防ぎます。</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="326"/>
        <source>自动增益</source>
        <translation>オートゲイン</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="327"/>
        <source>开启后，话筒音量将自动调节至最佳增益。</source>
        <translation>オンにすると、マイクの音量が最適なゲインに自動で調整されます。</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="353"/>
        <source>开始检测</source>
        <translation>測定開始</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="365"/>
        <source>静音</source>
        <translation>ミュート</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="385"/>
        <source>48V幻象电源</source>
        <translation>48Vファンタム電源</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="404"/>
        <source>音频增强</source>
        <translation>オーディオ強化</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="437"/>
        <source>播客</source>
        <translation>ポッドキャスト</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="438"/>
        <source>游戏</source>
        <translation>ゲーム</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="439"/>
        <source>直播</source>
        <translation>ライブ配信</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="499"/>
        <source>AI降噪</source>
        <translation>AIノイズ除去</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="500"/>
        <source>弱降噪可以在消除环境噪音的同时，保持高音质收音效果。强降噪可以更好的消除环境噪音，音质损失较弱降噪略大</source>
        <translation>ノイズ除去（弱）は、環境ノイズを除去しつつ高音質な収音を保ちます。ノイズ除去（強）は環境ノイズをより効果的に除去しますが、（弱）に比べて音質がやや低下します</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="522"/>
        <source>弱降噪</source>
        <translation>弱</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="522"/>
        <source>强降噪</source>
        <translation>強</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="564"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="682"/>
        <source>防爆音</source>
        <translation>音割れ防止</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="565"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="683"/>
        <source>用于限制音频信号的最大音量，开启后，动态控制话筒音量，防止突发爆音</source>
        <translation>オーディオ信号の最大音量を制限します。オンにするとマイク音量を動的に制御し、突発的な音割れを防ぎます</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="625"/>
        <source>压缩器</source>
        <translation>コンプレッサー</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="626"/>
        <source>压缩器用于控制音频信号的动态范围，开启后，可避免音量过高导致失真或听感刺耳。</source>
        <translation>コンプレッサーはオーディオ信号のダイナミックレンジを制御します。オンにすると、音量が大きすぎることによる歪みや耳障りな音を防げます。</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="705"/>
        <source>均衡器</source>
        <translation>イコライザー</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="706"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>周波数ごとに音色を調整して、声をよりクリアで個性的にします。</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="749"/>
        <source>高</source>
        <translation>高</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="750"/>
        <source>中</source>
        <translation>中</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="751"/>
        <source>低</source>
        <translation>低</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>原声</source>
        <comment>enhancement preset</comment>
        <translation>原音</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>自定义</source>
        <comment>enhancement preset</comment>
        <translation>カスタム</translation>
    </message>
</context>
<context>
    <name>MonitorTab</name>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="65"/>
        <source>监听</source>
        <translation>モニター</translation>
    </message>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="83"/>
        <source>麦克风/电脑监听比</source>
        <translation>マイク/PC モニターバランス</translation>
    </message>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="116"/>
        <source>监听音量</source>
        <translation>モニター音量</translation>
    </message>
</context>
<context>
    <name>ResetWindow</name>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="14"/>
        <source>恢复出厂</source>
        <translation>出荷時設定に戻す</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="77"/>
        <source>恢复出厂设置后，所有设置将恢复至默认状态，确定要恢复出厂设置吗？</source>
        <translation>出荷時設定に戻すと、すべての設定が初期状態に戻ります。出荷時設定に戻してもよろしいですか？</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="91"/>
        <source>设置中</source>
        <translation>リセット中</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="110"/>
        <source>成功</source>
        <translation>完了</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="129"/>
        <source>取消</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="141"/>
        <location filename="../../ui/app/ResetWindow.qml" line="153"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ScreenRecorder</name>
    <message>
        <location filename="../../platform/screenrecord/ScreenRecorder.cpp" line="354"/>
        <source>Screen recording saved</source>
        <translation>画面録画を保存しました</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="24"/>
        <source>设置</source>
        <translation>設定</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="79"/>
        <source>关于 VEXO Velmora</source>
        <translation>VEXO Velmora について</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="131"/>
        <source>正在检测更新</source>
        <translation>アップデートを確認しています</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="133"/>
        <source>新版本下载失败，请检查网络环境或稍后重试</source>
        <translation>新しいバージョンのダウンロードに失敗しました。ネットワーク環境を確認するか、しばらくしてからもう一度お試しください</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="135"/>
        <source>新版本 %1 下载完成，重新启动以进行升级</source>
        <translation>新しいバージョン %1 のダウンロードが完了しました。再起動してアップデートしてください</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="138"/>
        <source>正在下载新版本 %1</source>
        <translation>新しいバージョン %1 をダウンロードしています</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="140"/>
        <source>当前已是最新版本</source>
        <translation>は最新バージョンです</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="164"/>
        <source>重试</source>
        <translation>再試行</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="166"/>
        <source>立即更新</source>
        <translation>今すぐ更新</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="168"/>
        <source>检查更新</source>
        <translation>アップデートを確認</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="200"/>
        <source>自动安装最新版本</source>
        <translation>最新バージョンを自動でインストール</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="207"/>
        <source>如关闭自动安装，你仍会收到新版本提示，但需手动点击“立即升级”后才可升级</source>
        <translation>自動インストールをオフにしても新しいバージョンの通知は届きますが、アップデートするには「今すぐ更新」を手動でクリックする必要があります</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="221"/>
        <source>语言</source>
        <translation>言語</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="254"/>
        <source>分析</source>
        <translation>分析</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="294"/>
        <source>与VEXO分享使用数据</source>
        <translation>VEXO と使用状況データを共有</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="302"/>
        <source>隐私政策</source>
        <translation>プライバシーポリシー</translation>
    </message>
</context>
<context>
    <name>UpgradeWindow</name>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="18"/>
        <source>软件升级</source>
        <translation>ソフトウェアアップデート</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="56"/>
        <source>在升级过程中发生错误，建议您重新启动应用，或从官网下载最新版手动安装。</source>
        <translation>アップデート中にエラーが発生しました。アプリを再起動するか、公式サイトから最新版をダウンロードして手動でインストールしてください。</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="70"/>
        <source>前往官网下载</source>
        <translation>公式サイトからダウンロード</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="80"/>
        <source>立即重启</source>
        <translation>今すぐ再起動</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="99"/>
        <source>软件下载中...</source>
        <translation>ソフトウェアをダウンロード中...</translation>
    </message>
</context>
<context>
    <name>WelcomeLayout</name>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="30"/>
        <source>升级成功</source>
        <translation>アップデート完了</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="31"/>
        <source>升级失败</source>
        <translation>アップデート失敗</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="32"/>
        <source>失败</source>
        <translation>失敗</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="33"/>
        <source>升级中</source>
        <translation>アップデート中</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="308"/>
        <source>连接你的 VEXO 设备</source>
        <translation>VEXO デバイスを接続してください</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="347"/>
        <source>已连接</source>
        <translation>接続済み</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="368"/>
        <source>VEXO Velmora 可将你的兼容设备变身为强大中枢
支持低延迟混音，体验高清音质，享受每一次声音表达</source>
        <translation>VEXO Velmora は、対応デバイスをパワフルなハブに変えます
低遅延のミキシングと高音質で、あらゆる声の表現を楽しめます</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="378"/>
        <source>开启高清音质之旅</source>
        <translation>高音質の世界をはじめよう</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="441"/>
        <source>请不要断开设备连接或关闭应用。
升级期间监听比灯亮属于正常自检，不会修改设置。</source>
        <translation>デバイスの接続を切ったり、アプリを終了したりしないでください。
アップデート中にモニターバランスのランプが点灯するのは正常なセルフチェックであり、設定は変更されません。</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="442"/>
        <source>请不要断开设备连接或关闭应用</source>
        <translation>デバイスの接続を切ったり、アプリを終了したりしないでください</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="460"/>
        <source>取消</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="470"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="480"/>
        <source>重试</source>
        <translation>再試行</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：无法连接网络</source>
        <translation>ファームウェアのダウンロードに失敗しました：ネットワークに接続できません</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：服务器出错</source>
        <translation>ファームウェアのダウンロードに失敗しました：サーバーエラー</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：文件已损坏</source>
        <translation>ファームウェアのダウンロードに失敗しました：ファイルが破損しています</translation>
    </message>
</context>
</TS>
