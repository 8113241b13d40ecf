<?xml version="1.0" encoding="UTF-8"?>
<!-- Bakes one lamp state into a traffic-light drawing: keeps the lamps named
     in the parameter "lamps" (such as "red.lit yellow.off green.off"), drops
     the others, the stylesheet that chose between them, the comments and the
     definitions nothing uses any more. The result needs no CSS, which not
     every icon renderer reads. Used by scripts/render-icons. -->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:svg="http://www.w3.org/2000/svg"
    xmlns:xlink="http://www.w3.org/1999/xlink">
  <xsl:param name="lamps"/>
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>
  <xsl:strip-space elements="*"/>

  <!-- A lamp's class is "COLOUR STATE"; it stays when "COLOUR.STATE" is listed. -->
  <xsl:template name="shown">
    <xsl:param name="class"/>
    <xsl:variable name="key" select="concat(substring-before($class, ' '), '.', substring-after($class, ' '))"/>
    <xsl:if test="not(contains($class, ' ')) or contains(concat(' ', normalize-space($lamps), ' '), concat(' ', $key, ' '))">1</xsl:if>
  </xsl:template>

  <xsl:template match="@*|node()">
    <xsl:copy>
      <xsl:apply-templates select="@*|node()"/>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="/svg:svg">
    <xsl:copy>
      <xsl:apply-templates select="@*"/>
      <xsl:comment> Made by scripts/render-icons from src/light-64.svg; change that, not this. </xsl:comment>
      <xsl:apply-templates select="node()"/>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="svg:style|comment()"/>

  <xsl:template match="*[@class]">
    <xsl:variable name="keep">
      <xsl:call-template name="shown">
        <xsl:with-param name="class" select="normalize-space(@class)"/>
      </xsl:call-template>
    </xsl:variable>
    <xsl:if test="$keep = '1'">
      <xsl:copy>
        <xsl:apply-templates select="@*[name() != 'class']|node()"/>
      </xsl:copy>
    </xsl:if>
  </xsl:template>

  <!-- A definition stays while something that stays refers to it. -->
  <xsl:template match="svg:defs/*[@id]">
    <xsl:variable name="ref" select="concat('#', @id)"/>
    <xsl:variable name="url" select="concat('url(#', @id, ')')"/>
    <xsl:variable name="users" select="//*[@xlink:href = $ref or @fill = $url or @stroke = $url]"/>
    <xsl:variable name="kept">
      <xsl:for-each select="$users">
        <xsl:choose>
          <xsl:when test="@class">
            <xsl:call-template name="shown">
              <xsl:with-param name="class" select="normalize-space(@class)"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:otherwise>1</xsl:otherwise>
        </xsl:choose>
      </xsl:for-each>
    </xsl:variable>
    <xsl:if test="contains($kept, '1')">
      <xsl:copy>
        <xsl:apply-templates select="@*|node()"/>
      </xsl:copy>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
