<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="zh_CN">
<context>
    <name>AudioController</name>
    <message>
        <location filename="../../ui/app/AudioController.qml" line="373"/>
        <source>直播</source>
        <translation>MIX STREAM</translation>
    </message>
    <message>
        <location filename="../../ui/app/AudioController.qml" line="374"/>
        <source>监听</source>
        <translation>MIX MONITOR</translation>
    </message>
</context>
<context>
    <name>AutoGainWindow</name>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="30"/>
        <source>自动增益</source>
        <translation>Ganancia automática</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="160"/>
        <source>使用正常的音量讲话
倒计时 </source>
        <translation>Habla a tu volumen normal
Cuenta atrás </translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="183"/>
        <source>设置成功
增益为 %1</source>
        <translation>Ajuste correcto
Ganancia establecida en %1.</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="202"/>
        <source>取消</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="213"/>
        <source>确定</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>CustomComAppBox</name>
    <message>
        <location filename="../../ui/MediaControls/CustomComAppBox.qml" line="23"/>
        <source>系统浏览器</source>
        <translation>Navegador</translation>
    </message>
</context>
<context>
    <name>CustomerWindow</name>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="19"/>
        <source>客服</source>
        <translation>Contactar con soporte</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="101"/>
        <source>联系我们</source>
        <translation>Contacto</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="102"/>
        <source>周一到周日：9:00-12:00，13:00-18:00 (GMT+8)</source>
        <translation>De lunes a domingo: 9:00-12:00, 13:00-18:00 (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="104"/>
        <source>电话</source>
        <translation>Teléfono</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="106"/>
        <source>企业微信（请扫码添加客服）</source>
        <translation>WeCom (escanea el código para añadir al servicio de atención)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="114"/>
        <source>邮箱</source>
        <translation>Correo electrónico</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="127"/>
        <source>Support</source>
        <translation>Soporte</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="128"/>
        <source>Mon to Sun.9:00-12:00,13:00-18:30 (GMT+8)</source>
        <translation>De lunes a domingo: 9:00-12:00, 13:00-18:30 (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="137"/>
        <source>Online Support</source>
        <translation>Soporte en línea</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="146"/>
        <source>WhatsApp</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="148"/>
        <source>Email</source>
        <translation>Correo electrónico</translation>
    </message>
</context>
<context>
    <name>DeviceSettings</name>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>话筒</source>
        <translation>Micrófono</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>监听</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>灯光</source>
        <translation>Iluminación</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="113"/>
        <source>新版本</source>
        <translation>Nueva versión</translation>
    </message>
</context>
<context>
    <name>DriverSupervisor</name>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="202"/>
        <source>Virtual audio devices are off</source>
        <translation>Los dispositivos de audio virtuales están desactivados</translation>
    </message>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="203"/>
        <source>The virtual driver failed repeatedly, so FENRO Output and FENRO Stream Mix are gone. Quit VEXO Velmora and start it again to turn them back on.</source>
        <translation>El controlador virtual ha fallado varias veces, por lo que FENRO Output y FENRO Stream Mix ya no están disponibles. Cierra VEXO Velmora y vuelve a abrirlo para recuperarlos.</translation>
    </message>
</context>
<context>
    <name>EqualizerWindow</name>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="12"/>
        <location filename="../../ui/app/EqualizerWindow.qml" line="248"/>
        <source>均衡器</source>
        <translation>Ecualizador</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="78"/>
        <source>原声</source>
        <translation>Natural</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="79"/>
        <source>人声增强</source>
        <translation>Realce vocal</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="80"/>
        <source>低切75Hz</source>
        <translation>Corte de graves 75 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="81"/>
        <source>低切150Hz</source>
        <translation>Corte de graves 150 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="82"/>
        <source>自定义</source>
        <translation>Personalizado</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="83"/>
        <source>平坦</source>
        <translation>Plano</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="84"/>
        <source>中频增强</source>
        <translation>Realce de medios</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="85"/>
        <source>低中频增强</source>
        <translation>Realce de medios-graves</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="249"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>Ajusta el timbre en distintas frecuencias para que tu voz suene más clara y personal.</translation>
    </message>
</context>
<context>
    <name>GeneralTab</name>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="376"/>
        <location filename="../../ui/app/GeneralTab.qml" line="426"/>
        <source>热键</source>
        <translation>Atajo</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="394"/>
        <source>旋钮按键</source>
        <translation>Doble toque en el dial</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="396"/>
        <source>当VEXO Velmora 在后台运行时，双击旋钮可执行自定义功能。</source>
        <translation>Cuando VEXO Velmora se ejecuta en segundo plano, toca dos veces el dial para ejecutar una función personalizada.</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="406"/>
        <source>App</source>
        <translation>Aplicación</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="415"/>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="419"/>
        <source>请输入URL</source>
        <translation>Introduce una URL</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="431"/>
        <source>请输入键位</source>
        <translation>Pulsa las teclas</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="439"/>
        <source>系统截图</source>
        <translation>Hacer captura de pantalla</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="444"/>
        <source>系统录屏</source>
        <translation>Iniciar grabación de pantalla</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="459"/>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="501"/>
        <source>当前已是最新版本</source>
        <translation>está actualizado</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="502"/>
        <source>有固件可升级</source>
        <translation>Actualización de firmware disponible</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="503"/>
        <source>固件更新检查失败，请检查网络后重试</source>
        <translation>No se ha podido comprobar si hay actualizaciones de firmware. Comprueba tu conexión a Internet e inténtalo de nuevo.</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>立即更新</source>
        <translation>Actualizar ahora</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>检查更新</source>
        <translation>Buscar actualizaciones</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="532"/>
        <source>重试</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="553"/>
        <source>采样率</source>
        <translation>Frecuencia de muestreo</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="588"/>
        <source>指示灯</source>
        <translation>Indicador</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="623"/>
        <source>恢复出厂</source>
        <translation>Restablecer valores de fábrica</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>正在检测更新</source>
        <translation>Buscando actualizaciones</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>设备不支持 %1 kHz，当前为 %2 kHz</source>
        <translation>El dispositivo no admite %1 kHz; sigue a %2 kHz.</translation>
    </message>
</context>
<context>
    <name>InstanceNotAnswering</name>
    <message>
        <location filename="../../ui/app/InstanceNotAnswering.qml" line="30"/>
        <source>另一个 VEXO Velmora 实例正在运行但没有响应。请结束它后再启动。</source>
        <translation>Otra instancia de VEXO Velmora se está ejecutando pero no responde. Ciérrala y vuelve a iniciar la aplicación.</translation>
    </message>
    <message>
        <location filename="../../ui/app/InstanceNotAnswering.qml" line="34"/>
        <source>确定</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>LightingSub1</name>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="19"/>
        <source>单色</source>
        <translation>Color fijo</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="19"/>
        <source>幻彩</source>
        <translation>Degradado</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="82"/>
        <source>颜色</source>
        <translation>Color</translation>
    </message>
</context>
<context>
    <name>LightingSub2</name>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>单色</source>
        <translation>Color fijo</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>循环</source>
        <translation>Ciclo</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="58"/>
        <source>颜色</source>
        <translation>Color</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="113"/>
        <source>循环顺序</source>
        <translation>Orden del ciclo</translation>
    </message>
</context>
<context>
    <name>LightingSub3</name>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="56"/>
        <source>颜色</source>
        <translation>Color</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="79"/>
        <source>方向</source>
        <translation>Dirección</translation>
    </message>
</context>
<context>
    <name>LightingTab</name>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>静态</source>
        <translation>Estático</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>呼吸</source>
        <translation>Respiración</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>波浪</source>
        <translation>Onda</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>关闭</source>
        <translation>Apagado</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="221"/>
        <source>背景</source>
        <translation>Fondo</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="224"/>
        <source>声卡接电时显示背景灯光</source>
        <translation>La iluminación de fondo se enciende cuando el VEXO Rovent K7 recibe alimentación.</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="228"/>
        <source>效果</source>
        <translation>Efectos</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="283"/>
        <source>输入</source>
        <translation>ENTRADAS</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="286"/>
        <source>话筒输入时，根据音量大小动态显示</source>
        <translation>La iluminación responde dinámicamente al nivel de entrada del micrófono.</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="291"/>
        <source>颜色</source>
        <translation>Color</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="309"/>
        <source>方向</source>
        <translation>Dirección</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="322"/>
        <source>指示灯</source>
        <translation>Indicador</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="329"/>
        <source>麦克风增益</source>
        <translation>Ganancia del micrófono</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="342"/>
        <source>监听音量</source>
        <translation>Volumen de monitorización</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="351"/>
        <source>麦克风/电脑音量监听比</source>
        <translation>Mezcla micrófono/PC</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="360"/>
        <source>静音</source>
        <translation>Silenciar</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="373"/>
        <source>其他</source>
        <translation>Otros</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="380"/>
        <source>亮度</source>
        <translation>Brillo</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="402"/>
        <source>关闭灯光</source>
        <translation>Apagar la iluminación</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="420"/>
        <source>关闭显示屏时自动关灯</source>
        <translation>Apagar la iluminación automáticamente al apagar la pantalla</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="443"/>
        <source>关闭RGB灯</source>
        <translation>Apagar la iluminación RGB</translation>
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
        <translation>Centro de ayuda</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="189"/>
        <source>客服</source>
        <translation>Contactar con soporte</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="200"/>
        <source>设置</source>
        <translation>Ajustes</translation>
    </message>
</context>
<context>
    <name>MainSettings</name>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="212"/>
        <source>输出</source>
        <translation>SALIDAS</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="249"/>
        <source>输入</source>
        <translation>ENTRADAS</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="286"/>
        <source>麦克风无法交给虚拟声卡，直播和监听中听不到麦克风</source>
        <translation>El micrófono no se puede pasar a la tarjeta de sonido virtual: no se oye en la emisión ni en la escucha</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="8"/>
        <source>有新版本可升级,是否重启并升级软件?</source>
        <translation>Hay una nueva versión disponible. ¿Quieres reiniciar y actualizar el software ahora?</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="9"/>
        <source>立即升级</source>
        <translation>Actualizar ahora</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="10"/>
        <source>取消</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>MessageDialogMgr</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="67"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="338"/>
        <source>立即升级</source>
        <translation>Actualizar ahora</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="68"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="339"/>
        <source>取消</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="181"/>
        <source>有新版本可升级，是否重启并升级软件？</source>
        <translation>Hay una nueva versión disponible. ¿Quieres reiniciar y actualizar el software ahora?</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="276"/>
        <source>VEXO Rovent K7 有新固件可升级，是否升级设备？</source>
        <translation>Hay un nuevo firmware disponible para VEXO Rovent K7. ¿Quieres actualizar el dispositivo ahora?</translation>
    </message>
</context>
<context>
    <name>MicrophoneTab</name>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="118"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="436"/>
        <source>原声</source>
        <translation>Natural</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="119"/>
        <source>人声增强</source>
        <translation>Realce vocal</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="120"/>
        <source>低切75Hz</source>
        <translation>Corte de graves 75 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="121"/>
        <source>低切150Hz</source>
        <translation>Corte de graves 150 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="122"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="440"/>
        <source>自定义</source>
        <translation>Personalizado</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="123"/>
        <source>平坦</source>
        <translation>Plano</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="124"/>
        <source>中频增强</source>
        <translation>Realce de medios</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="125"/>
        <source>低中频增强</source>
        <translation>Realce de medios-graves</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="133"/>
        <source>关闭</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>XLR输入</source>
        <translation>Entrada XLR</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>话筒</source>
        <translation>Micrófono</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="287"/>
        <source>增益</source>
        <translation>Ganancia</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>提高增益，避免声音过小。</source>
        <translation>Aumenta la ganancia para evitar un volumen demasiado bajo.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>降低增益，避免声音失真。</source>
        <translation>Reduce la ganancia para evitar la distorsión.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="326"/>
        <source>自动增益</source>
        <translation>Ganancia automática</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="327"/>
        <source>开启后，话筒音量将自动调节至最佳增益。</source>
        <translation>Al activarla, el volumen del micrófono se ajustará automáticamente a la ganancia óptima.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="353"/>
        <source>开始检测</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="365"/>
        <source>静音</source>
        <translation>Silenciar</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="385"/>
        <source>48V幻象电源</source>
        <translation>Alimentación fantasma 48V</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="404"/>
        <source>音频增强</source>
        <translation>Mejoras de audio</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="437"/>
        <source>播客</source>
        <translation>Pódcast</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="438"/>
        <source>游戏</source>
        <translation>Juegos</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="439"/>
        <source>直播</source>
        <translation>Directo</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="499"/>
        <source>AI降噪</source>
        <translation>Reducción de ruido por IA</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="500"/>
        <source>弱降噪可以在消除环境噪音的同时，保持高音质收音效果。强降噪可以更好的消除环境噪音，音质损失较弱降噪略大</source>
        <translation>La reducción suave elimina el ruido ambiental y mantiene una captación de sonido de alta calidad. La reducción intensa elimina mejor el ruido ambiental, aunque la calidad del sonido se resiente algo más que con la reducción suave.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="522"/>
        <source>弱降噪</source>
        <translation>Suave</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="522"/>
        <source>强降噪</source>
        <translation>Intensa</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="564"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="682"/>
        <source>防爆音</source>
        <translation>Antisaturación</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="565"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="683"/>
        <source>用于限制音频信号的最大音量，开启后，动态控制话筒音量，防止突发爆音</source>
        <translation>Limita el volumen máximo de la señal de audio. Al activarlo, controla dinámicamente el volumen del micrófono para evitar saturaciones repentinas.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="625"/>
        <source>压缩器</source>
        <translation>Compresor</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="626"/>
        <source>压缩器用于控制音频信号的动态范围，开启后，可避免音量过高导致失真或听感刺耳。</source>
        <translation>El compresor controla el rango dinámico de la señal de audio. Al activarlo, evita la distorsión o un sonido estridente debidos a un volumen excesivo.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="705"/>
        <source>均衡器</source>
        <translation>Ecualizador</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="706"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>Ajusta el timbre en distintas frecuencias para que tu voz suene más clara y personal.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="749"/>
        <source>高</source>
        <translation>Alto</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="750"/>
        <source>中</source>
        <translation>Medio</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="751"/>
        <source>低</source>
        <translation>Bajo</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>原声</source>
        <comment>enhancement preset</comment>
        <translation>Natural</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>自定义</source>
        <comment>enhancement preset</comment>
        <translation>Manual</translation>
    </message>
</context>
<context>
    <name>MonitorTab</name>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="65"/>
        <source>监听</source>
        <translation>Monitorización</translation>
    </message>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="83"/>
        <source>麦克风/电脑监听比</source>
        <translation>Mezcla micrófono/PC</translation>
    </message>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="116"/>
        <source>监听音量</source>
        <translation>Volumen de monitorización</translation>
    </message>
</context>
<context>
    <name>ResetWindow</name>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="14"/>
        <source>恢复出厂</source>
        <translation>Restablecer valores de fábrica</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="77"/>
        <source>恢复出厂设置后，所有设置将恢复至默认状态，确定要恢复出厂设置吗？</source>
        <translation>Al restablecer los valores de fábrica, todos los ajustes volverán a su estado predeterminado. ¿Seguro que quieres continuar?</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="91"/>
        <source>设置中</source>
        <translation>Restableciendo</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="110"/>
        <source>成功</source>
        <translation>Completado</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="129"/>
        <source>取消</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="141"/>
        <location filename="../../ui/app/ResetWindow.qml" line="153"/>
        <source>确定</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>ScreenRecorder</name>
    <message>
        <location filename="../../platform/screenrecord/ScreenRecorder.cpp" line="354"/>
        <source>Screen recording saved</source>
        <translation>Grabación de pantalla guardada</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="24"/>
        <source>设置</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="79"/>
        <source>关于 VEXO Velmora</source>
        <translation>Acerca de VEXO Velmora</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="131"/>
        <source>正在检测更新</source>
        <translation>Buscando actualizaciones</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="133"/>
        <source>新版本下载失败，请检查网络环境或稍后重试</source>
        <translation>No se ha podido descargar la nueva versión. Comprueba tu conexión a Internet o inténtalo de nuevo más tarde.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="135"/>
        <source>新版本 %1 下载完成，重新启动以进行升级</source>
        <translation>La versión %1 se ha descargado. Reinicia para completar la actualización.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="138"/>
        <source>正在下载新版本 %1</source>
        <translation>Descargando la nueva versión %1…</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="140"/>
        <source>当前已是最新版本</source>
        <translation>está actualizado</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="164"/>
        <source>重试</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="166"/>
        <source>立即更新</source>
        <translation>Actualizar ahora</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="168"/>
        <source>检查更新</source>
        <translation>Buscar actualizaciones</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="200"/>
        <source>自动安装最新版本</source>
        <translation>Instalar actualizaciones automáticamente</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="207"/>
        <source>如关闭自动安装，你仍会收到新版本提示，但需手动点击“立即升级”后才可升级</source>
        <translation>Si desactivas la instalación automática, seguirás recibiendo avisos de nuevas versiones, pero tendrás que hacer clic en «Actualizar ahora» para actualizar.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="221"/>
        <source>语言</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="254"/>
        <source>分析</source>
        <translation>Análisis</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="294"/>
        <source>与VEXO分享使用数据</source>
        <translation>Compartir datos de uso con VEXO</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="302"/>
        <source>隐私政策</source>
        <translation>Política de privacidad</translation>
    </message>
</context>
<context>
    <name>UpgradeWindow</name>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="18"/>
        <source>软件升级</source>
        <translation>Actualización de software</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="56"/>
        <source>在升级过程中发生错误，建议您重新启动应用，或从官网下载最新版手动安装。</source>
        <translation>Se ha producido un error durante la actualización. Reinicia la aplicación o descarga la última versión desde el sitio web oficial e instálala manualmente.</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="70"/>
        <source>前往官网下载</source>
        <translation>Descargar desde el sitio web oficial</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="80"/>
        <source>立即重启</source>
        <translation>Reiniciar ahora</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="99"/>
        <source>软件下载中...</source>
        <translation>Descargando software...</translation>
    </message>
</context>
<context>
    <name>WelcomeLayout</name>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="30"/>
        <source>升级成功</source>
        <translation>Actualización correcta</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="31"/>
        <source>升级失败</source>
        <translation>Error de actualización</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="32"/>
        <source>失败</source>
        <translation>Error</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="33"/>
        <source>升级中</source>
        <translation>Actualizando</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="308"/>
        <source>连接你的 VEXO 设备</source>
        <translation>Conecta tu dispositivo VEXO</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="347"/>
        <source>已连接</source>
        <translation>Conectado</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="368"/>
        <source>VEXO Velmora 可将你的兼容设备变身为强大中枢
支持低延迟混音，体验高清音质，享受每一次声音表达</source>
        <translation>VEXO Velmora convierte tus equipos compatibles en un potente centro de control.
Mezcla con baja latencia y sonido de alta definición para disfrutar de cada expresión de tu voz.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="378"/>
        <source>开启高清音质之旅</source>
        <translation>Empezar</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="441"/>
        <source>请不要断开设备连接或关闭应用。
升级期间监听比灯亮属于正常自检，不会修改设置。</source>
        <translation>No desconectes el dispositivo ni cierres la aplicación.
Durante la actualización, el indicador de mezcla se enciende como parte de una autocomprobación normal; no se modificará ningún ajuste.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="442"/>
        <source>请不要断开设备连接或关闭应用</source>
        <translation>No desconectes el dispositivo ni cierres la aplicación</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="460"/>
        <source>取消</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="470"/>
        <source>确定</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="480"/>
        <source>重试</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：无法连接网络</source>
        <translation>Error al descargar el firmware: sin conexión a Internet.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：服务器出错</source>
        <translation>Error al descargar el firmware: error del servidor.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：文件已损坏</source>
        <translation>Error al descargar el firmware: el archivo está dañado.</translation>
    </message>
</context>
</TS>
