<?xml version="1.0" encoding="UTF-8"?>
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
