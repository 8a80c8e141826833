<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>cloud::TWebController</name>
    <message>
        <source>控制端网络操作失败</source>
        <translation>network operation of the client failed</translation>
    </message>
    <message>
        <source>控制端系统忙</source>
        <translation>the client is busy</translation>
    </message>
    <message>
        <source>指令错误</source>
        <translation>invalid command</translation>
    </message>
    <message>
        <source>目标模块未注册</source>
        <translation>the board is not registered</translation>
    </message>
    <message>
        <source>前一条指令尚未完成</source>
        <translation>the previous command has not finished</translation>
    </message>
    <message>
        <source>目标模块不在线</source>
        <translation>the board is offline</translation>
    </message>
    <message>
        <source>服务器内部错误</source>
        <translation>internal server error</translation>
    </message>
</context>
<context>
    <name>panel::TForm1</name>
    <message>
        <source>ZM-470 网络实时控制器</source>
        <translation>ZM-470 Relay Controller</translation>
    </message>
    <message>
        <source>设置...</source>
        <translation>Setup...</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>全部吸合</source>
        <translation>All on</translation>
    </message>
    <message>
        <source>全部释放</source>
        <translation>All off</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>板卡地址: %1</source>
        <translation>Board address: %1</translation>
    </message>
    <message>
        <source>连接时间: %1</source>
        <translation>Connected since: %1</translation>
    </message>
    <message>
        <source>最后状态: %1 前</source>
        <translation>Last report: %1 ago</translation>
    </message>
    <message>
        <source>往返时间: %1</source>
        <translation>Round trip: %1</translation>
    </message>
    <message>
        <source>重连次数: %1</source>
        <translation>Reconnects: %1</translation>
    </message>
    <message>
        <source>状态同步成功</source>
        <translation>State synchronised</translation>
    </message>
    <message>
        <source>模块不在线</source>
        <translation>Module offline</translation>
    </message>
    <message>
        <source>无法同步状态</source>
        <translation>Cannot synchronise the state</translation>
    </message>
    <message>
        <source>云服务器: %1</source>
        <translation>Cloud server: %1</translation>
    </message>
    <message>
        <source>最后同步: %1 前</source>
        <translation>Last synchronised: %1 ago</translation>
    </message>
    <message>
        <source>最后结果: %1</source>
        <translation>Last result: %1</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>done</translation>
    </message>
    <message>
        <source>最后指令: %1</source>
        <translation>Last command: %1</translation>
    </message>
    <message>
        <source>吸合</source>
        <translation>on</translation>
    </message>
    <message>
        <source>释放</source>
        <translation>off</translation>
    </message>
    <message>
        <source>（常闭通道，灯亮）</source>
        <translation> (normally closed channel: lamp lit)</translation>
    </message>
    <message>
        <source>（常闭通道，灯灭）</source>
        <translation> (normally closed channel: lamp dark)</translation>
    </message>
    <message>
        <source>此操作将把所有通道设置成吸合状态，确认要继续吗?</source>
        <translation>This switches every channel on. Do you want to continue?</translation>
    </message>
    <message>
        <source>此操作将把所有通道设置成释放状态，确认要继续吗?</source>
        <translation>This switches every channel off. Do you want to continue?</translation>
    </message>
    <message>
        <source>连接不正确,请重新设定</source>
        <translation>The connection is not valid, please set it again</translation>
    </message>
    <message>
        <source>已连接到 %1</source>
        <translation>Connected to %1</translation>
    </message>
    <message>
        <source>正在终止当前连接请求</source>
        <translation>Ending the current connection attempt</translation>
    </message>
    <message>
        <source>操作失败, 原因是%1 (错误代码%2)。</source>
        <translation>The operation failed: %1 (error code %2).</translation>
    </message>
    <message>
        <source>继电器测试中，指示灯不刷新（Ctrl+T 停止） · %1</source>
        <translation>Test cycle, lamps on hold (Ctrl+T stops) · %1</translation>
    </message>
    <message>
        <source>云遥控模块 %1 无法打开: %2</source>
        <translation>The cloud module %1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>状态未知</source>
        <translation>state unknown</translation>
    </message>
    <message>
        <source>板卡无应答</source>
        <translation>The board does not answer</translation>
    </message>
    <message>
        <source>缺少云遥控模块</source>
        <translation>Cloud module missing</translation>
    </message>
</context>
<context>
    <name>panel::TForm2</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>局域网</source>
        <translation>LAN</translation>
    </message>
    <message>
        <source>云遥控</source>
        <translation>Cloud</translation>
    </message>
    <message>
        <source>按键方式</source>
        <translation>Key mode</translation>
    </message>
    <message>
        <source>自锁</source>
        <translation>Toggle</translation>
    </message>
    <message>
        <source>点动</source>
        <translation>Jog</translation>
    </message>
    <message>
        <source>按钮</source>
        <translation>Hold</translation>
    </message>
    <message>
        <source>通道数量</source>
        <translation>Channels</translation>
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
        <source>模块地址</source>
        <translation>Board address</translation>
    </message>
    <message>
        <source>服务器</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>模块ID</source>
        <translation>Device ID</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>请输入服务器。</source>
        <translation>Please enter the server.</translation>
    </message>
    <message>
        <source>请输入模块ID。</source>
        <translation>Please enter the device ID.</translation>
    </message>
    <message>
        <source>输入的模块ID不正确。</source>
        <translation>The device ID entered is not valid.</translation>
    </message>
    <message>
        <source>请输入模块地址。</source>
        <translation>Please enter the board address.</translation>
    </message>
    <message>
        <source>模块地址不正确。</source>
        <translation>This is not a board address.</translation>
    </message>
</context>
</TS>
