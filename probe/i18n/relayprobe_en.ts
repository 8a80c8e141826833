<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>probe::Form1</name>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>连接成功</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>通过UDP发送指令，没有状态返回</source>
        <translation>Commands go by UDP; no state comes back</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>参数不正确,请重新设定</source>
        <translation>Invalid parameter, please set it again</translation>
    </message>
    <message>
        <source>延时参数应该是1-65535的整数</source>
        <translation>The delay must be a whole number from 1 to 65535</translation>
    </message>
    <message>
        <source>UDP方式不支持获取继电器状态</source>
        <translation>UDP cannot read the relay state</translation>
    </message>
    <message>
        <source>连接方式</source>
        <translation>Transport</translation>
    </message>
    <message>
        <source>模块IP地址</source>
        <translation>Board IP</translation>
    </message>
    <message>
        <source>端口号</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>延时参数</source>
        <translation>Delay</translation>
    </message>
    <message>
        <source>秒，设置为0时不延时</source>
        <translation>s (0: no delay)</translation>
    </message>
    <message>
        <source>点动</source>
        <translation>Jog</translation>
    </message>
    <message>
        <source>模拟本地按键</source>
        <translation>Local key</translation>
    </message>
    <message>
        <source>网络发送的数据</source>
        <translation>Data sent</translation>
    </message>
    <message>
        <source>网络接收的数据</source>
        <translation>Data received</translation>
    </message>
    <message>
        <source>发送数据</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>退出系统</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>全部释放</source>
        <translation>All off</translation>
    </message>
    <message>
        <source>吸合: %1</source>
        <translation>on: %1</translation>
    </message>
    <message>
        <source>获取继电器状态</source>
        <translation>Read relay state</translation>
    </message>
    <message>
        <source>全部吸合</source>
        <translation>All on</translation>
    </message>
    <message>
        <source>CH%1吸合</source>
        <translation>CH%1 on</translation>
    </message>
    <message>
        <source>CH%1释放</source>
        <translation>CH%1 off</translation>
    </message>
    <message>
        <source>找不到主机“%1”</source>
        <translation>Host “%1” not found</translation>
    </message>
    <message>
        <source>域名服务器没有应答，无法查找“%1”</source>
        <translation>The name server did not answer; “%1” could not be looked up</translation>
    </message>
    <message>
        <source>无法查找主机“%1”</source>
        <translation>Host “%1” could not be looked up</translation>
    </message>
    <message>
        <source>%1 拒绝了连接</source>
        <translation>%1 refused the connection</translation>
    </message>
    <message>
        <source>%1 没有应答</source>
        <translation>%1 does not answer</translation>
    </message>
    <message>
        <source>无法到达 %1</source>
        <translation>%1 cannot be reached</translation>
    </message>
    <message>
        <source>无法连接到 %1</source>
        <translation>Could not connect to %1</translation>
    </message>
</context>
</TS>
