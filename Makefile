# Tolvanex_DB: `make run` starts the desktop app, `make test` runs every suite, `make install`
# installs it for the current user (PREFIX=~/.local; PREFIX=/usr/local as root for everyone),
# `make fmt` formats the tree.
.PHONY: setup build run test fmt clean install uninstall
PREFIX ?= $(HOME)/.local
app := build/Tolvanex_DB/bin/tolvanex-db

setup:
	@bash scripts/setup.sh

build: setup
	@bash scripts/build.sh

run: build
	@bash scripts/run.sh

test: build
	@bash scripts/test.sh

# Formats every file and applies the linter's safe fixes; make test checks the same.
fmt: setup
	@bash scripts/format.sh write

# Builds only when nothing is built yet, so that a root install after a build builds nothing.
$(app):
	@$(MAKE) --no-print-directory build

install: $(app)
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" bash scripts/install.sh install

uninstall:
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" bash scripts/install.sh uninstall

clean:
	rm -rf build ui/dist service/dist
