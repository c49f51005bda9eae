#!/usr/bin/env bash
# The Maven repository: a small application project that depends on kolvex-javapos only
# resolves it, and through its POM kolvex-api and kolvex, from the installed repository (a
# file repository) with Maven offline, and compiles against all three. Maven's own plugins
# come from Debian's repository (/usr/share/maven-repo), as a Debian machine without network
# has them.
#   maven.sh REPO WORKDIR VERSION
set -uo pipefail
repo=$(cd "$1" && pwd) work=$2 version=$3
fail=0
bad() { echo "FAIL $*"; fail=1; }
command -v mvn >/dev/null || { echo "FAIL maven: mvn is not installed (tools/install-deps.sh)"; exit 1; }

rm -rf "$work"; mkdir -p "$work/app/src/main/java/com/example/till" "$work/local"
work=$(cd "$work" && pwd)
# Checksums as a repository manager checks them.
for f in "$repo"/com/jpos/scanner/*/"$version"/*.{jar,pom}; do
    [ "$(cat "$f.sha1")" = "$(sha1sum <"$f" | cut -d' ' -f1)" ] || bad "sha1 of $f"
    [ "$(cat "$f.md5")" = "$(md5sum <"$f" | cut -d' ' -f1)" ] || bad "md5 of $f"
done
for a in kolvex kolvex-api kolvex-javapos kolvex-natives; do
    d=$repo/com/jpos/scanner/$a/$version
    for f in "$a-$version.jar" "$a-$version.pom" "$a-$version-sources.jar"; do
        [ -f "$d/$f" ] || bad "not in the repository: $a/$version/$f"
    done
    grep -q "<version>$version</version>" "$d/$a-$version.pom" || bad "$a POM lacks the version $version"
done
# The listing is captured first: grep -q ending the pipe early would fail it under pipefail.
# A hand-written and a build-generated source of each.
for want in kolvex:Kolvex.java kolvex:KolvexEvents.java kolvex-api:api/ScannerSession.java kolvex-api:api/ResultCode.java; do
    a=${want%%:*} f=com/jpos/scanner/${want#*:}
    listing=$(unzip -l "$repo/com/jpos/scanner/$a/$version/$a-$version-sources.jar")
    grep -q "$f" <<<"$listing" || bad "$a sources jar lacks $f"
done

plugin_version() {  # the newest numbered version of a plugin in Debian's repository
    ls /usr/share/maven-repo/org/apache/maven/plugins/"$1" 2>/dev/null | grep -E '^[0-9]' | sort -V | tail -1
}
for p in maven-resources-plugin maven-compiler-plugin; do
    [ -n "$(plugin_version $p)" ] || bad "$p is not in /usr/share/maven-repo (tools/install-deps.sh)"
done
cat >"$work/app/pom.xml" <<POM
<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>com.example</groupId>
  <artifactId>till</artifactId>
  <version>1.0</version>
  <properties>
    <maven.compiler.source>8</maven.compiler.source>
    <maven.compiler.target>8</maven.compiler.target>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
  <repositories>
    <repository>
      <id>kolvex</id>
      <url>file://$repo</url>
    </repository>
  </repositories>
  <build>
    <plugins>
      <!-- The versions Debian packages (Maven's defaults are older ones). -->
      <plugin>
        <groupId>org.apache.maven.plugins</groupId>
        <artifactId>maven-resources-plugin</artifactId>
        <version>$(plugin_version maven-resources-plugin)</version>
      </plugin>
      <plugin>
        <groupId>org.apache.maven.plugins</groupId>
        <artifactId>maven-compiler-plugin</artifactId>
        <version>$(plugin_version maven-compiler-plugin)</version>
      </plugin>
    </plugins>
  </build>
  <dependencies>
    <dependency>
      <groupId>com.jpos.scanner</groupId>
      <artifactId>kolvex-javapos</artifactId>
      <version>$version</version>
    </dependency>
  </dependencies>
</project>
POM
cat >"$work/app/src/main/java/com/example/till/Till.java" <<'JAVA'
package com.example.till;

import com.jpos.scanner.Kolvex;
import com.jpos.scanner.api.ResultCode;
import com.jpos.scanner.api.ScannerSession;

public class Till {
    public static void main(String[] args) {
        // One class from each artifact: kolvex-javapos and, through it, kolvex-api and kolvex.
        System.out.println(com.jpos.scanner.javapos.KolvexScannerService.class.getName());
        System.out.println(ScannerSession.class.getName() + " " + ResultCode.name(0));
        System.out.println(Kolvex.class.getName());
    }
}
JAVA
cat >"$work/settings.xml" <<XML
<settings>
  <localRepository>$work/local</localRepository>
  <offline>true</offline>
  <mirrors>
    <!-- Maven's central repository is Debian's, on this machine. -->
    <mirror>
      <id>debian</id>
      <mirrorOf>central</mirrorOf>
      <url>file:///usr/share/maven-repo</url>
    </mirror>
  </mirrors>
</settings>
XML
# Offline, with file repositories allowed: nothing leaves the machine.
(cd "$work/app" && mvn -o -B -Daether.offline.protocols=file -s "$work/settings.xml" compile) >"$work/mvn.log" 2>&1; rc=$?
if [ $rc -ne 0 ]; then tail -40 "$work/mvn.log"; bad "mvn -o compile: exit $rc"; fi
[ -f "$work/app/target/classes/com/example/till/Till.class" ] || bad "Till.class not compiled"
for a in kolvex kolvex-api kolvex-javapos; do
    [ -f "$work/local/com/jpos/scanner/$a/$version/$a-$version.jar" ] || bad "$a not resolved from the repository"
done
[ -e "$work/local/com/jpos/scanner/kolvex-natives" ] && bad "kolvex-natives resolved although nothing depends on it"
[ $fail -eq 0 ] && echo "PASS maven"
exit $fail
