# Never ends and never shows a frame: the first word branches to itself.
	.set noreorder
	.text
	.globl _start
_start:
	b	_start
	nop
